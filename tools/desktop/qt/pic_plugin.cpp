// A Qt image-format plugin for PIC pictures, so Qt programs (Gwenview,
// Dolphin's thumbnails through KIO, any QImageReader) open them. Built for
// Qt 6 and for Qt 5 from this one file. The picture comes as the
// gdk-pixbuf loader gives it: square pixels by its pixel aspect, decoded row
// by row straight into an image of the size asked for (QImageReader's
// scaled size), so a thumbnail costs the thumbnail's size.
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/picture_load.h"

namespace {

// The rule of the MIME type: "PIC", then the end of the comment (1Ah) and
// the 0 byte before the header, within the first bytes.
constexpr int magic_reach = 4000;

bool has_magic(const QByteArray& head) {
  if (!head.startsWith("PIC")) return false;
  const char pair[] = {0x1a, 0x00};
  const auto end = head.begin() + std::min<qsizetype>(head.size(), magic_reach + 2);
  return std::search(head.begin() + 3, end, pair, pair + 2) != end;
}

class PicHandler : public QImageIOHandler {
 public:
  bool canRead() const override {
    if (!device() || !has_magic(device()->peek(magic_reach + 2))) return false;
    setFormat("pic");
    return true;
  }

  bool read(QImage* image) override {
    if (!open()) return false;
    const QSize size = scaled_.isValid() && !scaled_.isEmpty()
                           ? scaled_
                           : QSize(int(picture_.shape.width), int(picture_.shape.height));
    const desktop::Shape shape{uint32_t(size.width()), uint32_t(size.height())};
    std::string error;
    if (!desktop::check_shape(shape, error)) return failed(error);
    // Made with the first row: a file that fails before any costs no
    // picture's memory.
    QImage out;
    const auto make_target = [&]() -> desktop::Target {
      out = QImage(size, QImage::Format_RGB888);
      if (out.isNull()) return {};
      out.fill(Qt::black);
      return {out.bits(), std::size_t(out.bytesPerLine())};
    };
    const auto rows_written = [](uint32_t) {};
    if (!desktop::decode_into(picture_, shape, make_target, rows_written, error))
      return failed(error);
    *image = out;
    return true;
  }

  bool supportsOption(ImageOption option) const override {
    return option == Size || option == ScaledSize || option == ImageFormat;
  }

  QVariant option(ImageOption option) const override {
    if (option == ScaledSize) return scaled_;
    if (option == ImageFormat) return QImage::Format_RGB888;
    // The size is known from the header alone, read from a peek: the
    // device stays where it was, for read.
    if (option == Size && device()) {
      desktop::Picture picture;
      std::string error;
      const QByteArray bytes = device()->peek(device()->bytesAvailable());
      if (desktop::open_picture(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                std::size_t(bytes.size()), picture, error))
        return QSize(int(picture.shape.width), int(picture.shape.height));
    }
    return {};
  }

  void setOption(ImageOption option, const QVariant& value) override {
    if (option == ScaledSize) scaled_ = value.toSize();
  }

 private:
  bool open() {
    std::string error;
    bytes_ = device()->readAll();
    if (!desktop::open_picture(reinterpret_cast<const uint8_t*>(bytes_.constData()),
                               std::size_t(bytes_.size()), picture_, error))
      return failed(error);
    return true;
  }

  // Qt gives a handler no way to say why; the reason goes to Qt's log.
  bool failed(const std::string& error) const {
    const auto* file = qobject_cast<const QFile*>(device());
    const QByteArray name = file ? QFile::encodeName(file->fileName()) : QByteArray();
    qWarning("PIC picture%s%s: %s", name.isEmpty() ? "" : " ", name.constData(), error.c_str());
    return false;
  }

  QByteArray bytes_;
  desktop::Picture picture_;
  QSize scaled_;
};

}  // namespace

class PicPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "tavlo-pic.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
    if (format == "pic") return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable()) return {};
    return has_magic(device->peek(magic_reach + 2)) ? CanRead : Capabilities();
  }

  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
    auto* handler = new PicHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
  }
};

#include "pic_plugin.moc"
