#include "utils.h"

#include <QString>
#include <QStringDecoder>

namespace marrowvane {

std::string ArgumentToUtf8(const std::string& argument) {
  if (argument.empty()) return {};
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(argument.data(), static_cast<qsizetype>(argument.size())));
  if (decoder.hasError()) return {};
  constexpr qsizetype kMaxLength = 32767;
  if (text.size() > kMaxLength) {
    qsizetype cut = kMaxLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut;  // never split a pair
    text.truncate(cut);
  }
  return text.toStdString();
}

std::vector<std::string> CommandLineArgumentsUtf8(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ArgumentToUtf8(argv[i] ? argv[i] : ""));
  return arguments;
}

}  // namespace marrowvane
