// Keeps a library with no sources yet buildable; goes with pending.cpp.
