#include "platform/media/uri.h"

#include <QString>

#include "platform/media/platform_error.h"

namespace marrowvane::platform::media {

Uri::Uri(std::u16string_view text) : raw_(text) {
  const QString input = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  url_ = QUrl(input, QUrl::StrictMode);
  // A bare path parses as a relative reference; only absolute addresses are addresses here.
  if (input.isEmpty() || !url_.isValid() || url_.isRelative()) throw PlatformError(MediaErrorCode::InvalidAddress);
}

std::u16string Uri::AbsoluteUri() const { return QString::fromUtf8(url_.toEncoded()).toStdU16String(); }

std::u16string Uri::SchemeName() const { return url_.scheme().toLower().toStdU16String(); }

}  // namespace marrowvane::platform::media
