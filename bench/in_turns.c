/* Runs commands in turns, each once a round, and gives each one's median wall
 * time and its ratio to the first command's: on a machine whose load comes
 * and goes, commands timed one after another (as hyperfine does) meet
 * different loads, and in turns they meet the same.
 *   in_turns ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...
 * Commands run with no input and their output thrown away; ten rounds
 * first warm up. Each line gives the command's exit status, which must be
 * the same every time. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"

enum { max_commands = 16, warm_up = 10 };

/* The command's wall time and its exit status; a negative time when it did
 * not run or did not end by itself. */
static double run(char** command, int quiet, int* exit_status) {
  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(command[0], command); /* a bare name is looked for on PATH */
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  const double elapsed = now_ms() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  *exit_status = WEXITSTATUS(status);
  return elapsed;
}

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? atoi(argv[1]) : 0;
  if (rounds < 1) {
    fprintf(stderr, "usage: in_turns ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
    return 2;
  }
  char** commands[max_commands];
  int count = 0;
  commands[count++] = argv + 2;
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], "--") == 0) {
      if (count == max_commands) {
        fprintf(stderr, "in_turns: at most %d commands\n", max_commands);
        return 2;
      }
      argv[i] = NULL;
      commands[count++] = argv + i + 1;
    }
  const int quiet = open("/dev/null", O_RDWR);
  double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)count);
  if (quiet < 0 || !times) {
    perror("in_turns");
    return 2;
  }
  int statuses[max_commands];
  for (int round = -warm_up; round < rounds; ++round)
    for (int c = 0; c < count; ++c) {
      int status = 0;
      const double t = run(commands[c], quiet, &status);
      if (t < 0 || (round > -warm_up && status != statuses[c])) {
        fprintf(stderr, "in_turns: %s did not run, was stopped or changed its status\n",
                commands[c][0]);
        return 1;
      }
      statuses[c] = status;
      if (round >= 0) times[c * rounds + round] = t;
    }
  double first = 0;
  for (int c = 0; c < count; ++c) {
    double* mine = times + c * rounds;
    qsort(mine, (size_t)rounds, sizeof(double), by_value);
    const double median = mine[rounds / 2];
    if (c == 0) first = median;
    printf("%8.3f ms median  %8.3f to %8.3f ms quartiles  %5.2f of the first  status %d  ",
           median, mine[rounds / 4], mine[rounds * 3 / 4], median / first, statuses[c]);
    for (char** word = commands[c]; *word; ++word) printf(" %s", *word);
    printf("\n");
  }
  return 0;
}
