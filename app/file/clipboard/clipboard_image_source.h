#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <optional>

namespace marrowvane {

// Where the editor's pasted images come from: the encoded bytes of the image on the
// clipboard, or none when it holds no image. Throws when the clipboard cannot be read.
class ClipboardImageSource {
 public:
  virtual ~ClipboardImageSource() = default;
  virtual QCoro::Task<std::optional<QByteArray>> readImage() = 0;
};

// The system clipboard (QClipboard). An image offered in an encoded form (PNG, JPEG,
// ...) is taken as it is; one offered only as pixels is encoded as PNG off the GUI
// thread. GUI thread only.
class SystemClipboardImageSource : public ClipboardImageSource {
 public:
  QCoro::Task<std::optional<QByteArray>> readImage() override;

  static SystemClipboardImageSource& shared();
};

}  // namespace marrowvane
