#include "app/core/store/quon_content_block.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace marrowvane {

namespace {

const QString kOpen = QStringLiteral("open");
const QString kInline = QStringLiteral("inline");

using Json = nlohmann::ordered_json;


// True when arrays and objects in |value| nest deeper than |limit| levels, counted
// with a stack of our own rather than by recursion.
bool nestsDeeperThan(const Json& value, int limit) {
  std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [json, depth] = pending.back();
    pending.pop_back();
    if (!json->is_structured()) continue;
    if (depth > limit) return true;
    for (const Json& element : *json)
      if (element.is_structured()) pending.emplace_back(&element, depth + 1);
  }
  return false;
}

// The text form of a JSON value: strings as they are, numbers as decimal text, null as
// empty; anything else as its compact JSON.
QString textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    case Json::value_t::string:
      return QString::fromStdString(value.get_ref<const std::string&>());
    default:
      if (nestsDeeperThan(value, kMaxJsonDepth)) throw std::invalid_argument("JSON value nested too deeply");
      return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// The text form of |map|[key], empty when the key is missing (or |map| is no object).
QString jsonFieldText(const nlohmann::ordered_json& map, const char* key) {
  if (!map.is_object()) return {};
  const auto found = map.find(key);
  return found == map.end() ? QString() : textForm(*found);
}

}  // namespace

Json parseBoundedJson(std::string_view utf8) {
  bool tooDeep = false;
  // |depth| counts the containers around the element; refusing a container that would
  // be one too many skips it without building it, and the whole text is then refused.
  auto bound = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) tooDeep = true;
    return !tooDeep;
  };
  Json parsed = Json::parse(utf8.begin(), utf8.end(), bound, /*allow_exceptions=*/false);
  if (tooDeep) return Json(Json::value_t::discarded);
  return parsed;
}

QuonContentBlock::QuonContentBlock() : QuonContentBlock(QStringLiteral("text")) {}

QuonContentBlock::QuonContentBlock(QString type) : type_(std::move(type)), pdfDisplay_(kOpen) {}

QuonContentBlock QuonContentBlock::textBlock(QString text) {
  QuonContentBlock block(QStringLiteral("text"));
  block.text_ = std::move(text);
  return block;
}

QuonContentBlock QuonContentBlock::imageBlock(QString imagePath) {
  QuonContentBlock block(QStringLiteral("image"));
  block.imagePath_ = std::move(imagePath);
  return block;
}

QuonContentBlock QuonContentBlock::pdfBlock(QString pdfPath, QString pdfTitle, const QString& pdfDisplay) {
  QuonContentBlock block(QStringLiteral("pdf"));
  block.pdfPath_ = std::move(pdfPath);
  block.pdfTitle_ = std::move(pdfTitle);
  block.pdfDisplay_ = pdfDisplay == kInline ? kInline : kOpen;
  return block;
}

QuonContentBlock QuonContentBlock::audioBlock(QString audioPath) {
  QuonContentBlock block(QStringLiteral("audio"));
  block.audioPath_ = std::move(audioPath);
  return block;
}

QuonContentBlock QuonContentBlock::videoBlock(QString videoPath) {
  QuonContentBlock block(QStringLiteral("video"));
  block.videoPath_ = std::move(videoPath);
  return block;
}

QuonContentBlock QuonContentBlock::signedSourceBlock(QString blocksJson) {
  QuonContentBlock block(QStringLiteral("signed_source"));
  block.text_ = std::move(blocksJson);
  return block;
}

nlohmann::ordered_json QuonContentBlock::toMap() const {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["type"] = type_.toStdString();
  map["text"] = text_.toStdString();
  map["imagePath"] = imagePath_.toStdString();
  map["pdfPath"] = pdfPath_.toStdString();
  map["pdfTitle"] = pdfTitle_.toStdString();
  map["pdfDisplay"] = pdfDisplay_.toStdString();
  map["audioPath"] = audioPath_.toStdString();
  map["videoPath"] = videoPath_.toStdString();
  return map;
}

QuonContentBlock QuonContentBlock::fromMap(const nlohmann::ordered_json& map) {
  return fromMapTexts({jsonFieldText(map, "type"), jsonFieldText(map, "text"), jsonFieldText(map, "imagePath"),
                       jsonFieldText(map, "pdfPath"), jsonFieldText(map, "pdfTitle"), jsonFieldText(map, "pdfDisplay"),
                       jsonFieldText(map, "audioPath"), jsonFieldText(map, "videoPath")});
}

QuonContentBlock QuonContentBlock::fromMapTexts(MapTexts texts) {
  const QString& type = texts.type;
  if (type == u"image") return imageBlock(std::move(texts.imagePath));
  // A missing display counts as "open"; only the exact text "inline" shows pages.
  if (type == u"pdf") return pdfBlock(std::move(texts.pdfPath), std::move(texts.pdfTitle), texts.pdfDisplay);
  if (type == u"audio") return audioBlock(std::move(texts.audioPath));
  if (type == u"video") return videoBlock(std::move(texts.videoPath));
  if (type == u"signed_source") return signedSourceBlock(std::move(texts.text));
  return textBlock(std::move(texts.text));
}

}  // namespace marrowvane
