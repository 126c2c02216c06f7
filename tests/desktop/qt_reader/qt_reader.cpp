// A Qt program that reads one image through QImageReader, as Qt programs
// do, and writes what it got for the tests to check:
//   qt_reader FILE [WIDTH HEIGHT]   (a scaled size, as thumbnailers ask)
// On success "FORMAT WIDTH HEIGHT\n" and the pixels, 3 bytes each, rows
// unpadded, on standard output; on failure Qt's error on standard error and
// status 1.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  QGuiApplication app(argc, argv);
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  if (argc == 4) reader.setScaledSize(QSize(std::atoi(argv[2]), std::atoi(argv[3])));
  const QByteArray format = reader.format();  // from the content, before the read
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) {
    std::fprintf(stderr, "qt_reader: %s\n", reader.errorString().toLocal8Bit().constData());
    return 1;
  }
  std::printf("%s %d %d\n", format.constData(), image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    std::fwrite(image.constScanLine(y), 3, std::size_t(image.width()), stdout);
  return 0;
}
