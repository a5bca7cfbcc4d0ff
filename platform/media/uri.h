#pragma once

#include <QUrl>
#include <string>
#include <string_view>

namespace marrowvane::platform::media {

// An absolute address. Construction raises PlatformError for text that is not one.
class Uri {
 public:
  explicit Uri(std::u16string_view text);

  // The text as given.
  std::u16string RawUri() const { return raw_; }
  // The address in its canonical, fully encoded form.
  std::u16string AbsoluteUri() const;
  // Lower case, without the ":".
  std::u16string SchemeName() const;

  const QUrl& Url() const { return url_; }

 private:
  std::u16string raw_;
  QUrl url_;
};

}  // namespace marrowvane::platform::media
