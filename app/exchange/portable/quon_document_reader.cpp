#include "app/exchange/portable/quon_document_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "app/core/store/app_closing.h"
#include "app/core/store/message_text.h"
#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/quon_transfer.h"
#include "app/file/media/media_store.h"

namespace marrowvane {

TransferItemRules TransferItemRules::import(bool appending) {
  TransferItemRules rules;
  rules.keepQuonFileId = !appending;
  return rules;
}

TransferItemRules TransferItemRules::restore() {
  TransferItemRules rules;
  rules.nameDefault = QStringLiteral("File");
  rules.keepQuonFileId = true;
  rules.keepTimes = true;
  return rules;
}

QuonSource QuonSource::file(const QString& path) {
  QuonSource source;
  source.isFile_ = true;
  source.path_ = path;
  return source;
}

QuonSource QuonSource::bytes(QByteArray bytes) {
  QuonSource source;
  source.bytes_ = std::move(bytes);
  return source;
}

qint64 QuonSource::size() const { return isFile_ ? QFileInfo(path_).size() : bytes_.size(); }

QDateTime QuonSource::modified() const { return isFile_ ? QFileInfo(path_).lastModified() : QDateTime(); }

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kInvalidBase64 = "A media block holds invalid Base64 data.";
constexpr const char* kInvalidUtf8 = "The file is not valid UTF-8 text.";
constexpr const char* kTooDeep = "The file nests too deeply to be read.";


[[noreturn]] void cannotRead(const QString& path, const QString& reason) {
  throw std::runtime_error(
      QStringLiteral("Cannot read \"%1\": %2").arg(nameInMessage(QFileInfo(path).fileName()), reason).toStdString());
}

// --- Work beside the parser ----------------------------------------------------------

// A few threads of the read's own that decode and write media while the parser goes
// on. At most |budget| bytes of work wait or run at a time (one job always may), so the
// parser waits when it is ahead. The first failure of a job is thrown from the next
// submit() or from finish(); the jobs still waiting are then dropped. The destructor
// drops what waits and joins the threads, so no job outlives the read.
class MediaWorkers {
 public:
  MediaWorkers(int threads, qint64 budget) : threadCount_(threads), budget_(std::max<qint64>(budget, 1)) {}
  ~MediaWorkers() { stopNow(); }
  MediaWorkers(const MediaWorkers&) = delete;
  MediaWorkers& operator=(const MediaWorkers&) = delete;

  void submit(qint64 bytes, std::function<void()> job) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return failure_ || held_ == 0 || held_ + bytes <= budget_; });
    if (failure_) std::rethrow_exception(failure_);
    if (threads_.empty())
      for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
    held_ += bytes;
    queue_.emplace_back(bytes, std::move(job));
    lock.unlock();
    work_.notify_one();
  }

  // Drops the jobs that wait and joins the threads once the running ones ended.
  void stopNow() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Waits until every job ran; without throwing, so that it may run while unwinding.
  void waitIdle() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
  }

  // Waits until every job ran, then throws the first failure of one.
  void finish() {
    waitIdle();
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      auto [bytes, job] = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      const bool skip = bool(failure_);
      lock.unlock();
      std::exception_ptr failed;
      if (!skip) {
        try {
          job();
        } catch (...) {
          failed = std::current_exception();
        }
      }
      job = nullptr;  // what it holds goes on this thread, before the parser hears of it
      lock.lock();
      if (failed && !failure_) failure_ = failed;
      --running_;
      held_ -= bytes;
      room_.notify_all();
    }
  }

  const int threadCount_;
  const qint64 budget_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::pair<qint64, std::function<void()>>> queue_;
  qint64 held_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

int workerCount(int asked) {
  if (asked > 0) return asked;
  return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
}

// Standard padded Base64 decoded strictly: four characters for every three bytes, the
// padding only at the end, nothing outside the alphabet. |out| null: only checked.
bool decodeStrict(const char* text, qsizetype size, QByteArray* out) {
  if (size % 4 != 0) return false;
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text, size),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return false;
  if (out) *out = std::move(decoded.decoded);
  return true;
}

void writeAt(int fd, const QByteArray& bytes, qint64 offset) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      throw MediaStoreError(
          QStringLiteral("Cannot write a temporary file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    done += wrote;
  }
}

// Where the input hands a string it does not give the parser.
class DataSink {
 public:
  virtual ~DataSink() = default;
  virtual void append(const char* data, qsizetype size) = 0;
};

// Takes a string and keeps nothing of it.
class DiscardSink : public DataSink {
 public:
  void append(const char*, qsizetype) override {}
};

constexpr std::array<bool, 256> kBase64Alphabet = [] {
  std::array<bool, 256> alphabet{};
  for (int c = 'A'; c <= 'Z'; ++c) alphabet[size_t(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) alphabet[size_t(c)] = true;
  for (int c = '0'; c <= '9'; ++c) alphabet[size_t(c)] = true;
  alphabet['+'] = alphabet['/'] = true;
  return alphabet;
}();

// Whether text that arrives in pieces has the shape of standard padded Base64: only
// characters of its alphabet, padding ("=", at most two) only at the end, and four
// characters for every three bytes. The first pass checks this much cheaply; the
// second decodes with Qt's strict decoder, which refuses the same texts.
class Base64Shape : public DataSink {
 public:
  void start() {
    characters_ = 0;
    padding_ = 0;
    valid_ = true;
  }
  void append(const char* data, qsizetype size) override {
    characters_ += size;
    qsizetype i = 0;
    if (padding_ == 0)
      while (i < size && kBase64Alphabet[static_cast<unsigned char>(data[i])]) ++i;
    for (; i < size && valid_; ++i) {
      const char c = data[i];
      if (c == '=') {
        valid_ = ++padding_ <= 2;
      } else {
        valid_ = padding_ == 0 && kBase64Alphabet[static_cast<unsigned char>(c)];
      }
    }
  }
  bool valid() const { return valid_ && characters_ % 4 == 0; }
  qint64 characters() const { return characters_; }

 private:
  qint64 characters_ = 0;
  int padding_ = 0;
  bool valid_ = true;
};

// What the jobs of one block's Base64 found; final once the workers are done. Set
// before its jobs ran, it makes them skip their work.
struct Base64Verdict {
  std::atomic<bool> invalid{false};
};

// Base64 text that arrives in pieces, cut into chunks (a multiple of four characters)
// that the workers decode strictly, each on its own; each chunk's bytes go to their
// place in a file. The pieces join into exactly the decoding of the whole text: only
// the last chunk may end in padding.
class ChunkedBase64 : public DataSink {
 public:
  ChunkedBase64(MediaWorkers& workers, qint64 chunk)
      : workers_(workers), chunk_(qsizetype(std::max<qint64>(4, chunk - chunk % 4))) {}

  // The decoded bytes go into the open file |fd|.
  void start(int fd) {
    fd_ = fd;
    pending_.clear();
    index_ = 0;
    padded_ = false;
    verdict_ = std::make_shared<Base64Verdict>();
  }

  void append(const char* data, qsizetype size) override {
    while (size > 0) {
      const qsizetype take = std::min(chunk_ - pending_.size(), size);
      pending_.append(data, take);
      data += take;
      size -= take;
      if (pending_.size() == chunk_) submitPending();
    }
  }

  // The text ended: the last chunk goes out.
  std::shared_ptr<Base64Verdict> finish() {
    if (pending_.size() % 4 != 0)
      verdict_->invalid = true;
    else if (!pending_.isEmpty())
      submitPending();
    pending_.clear();
    return verdict_;
  }

  // The text is not wanted after all: what waits is skipped, and once the workers are
  // idle nothing writes into the file any more.
  void abandon() {
    verdict_->invalid = true;
    pending_.clear();
    workers_.waitIdle();
  }

 private:
  void submitPending() {
    QByteArray text = std::exchange(pending_, QByteArray());
    if (padded_) verdict_->invalid = true;  // text after the padding
    padded_ = text.endsWith('=');
    if (verdict_->invalid) return;
    const qint64 offset = index_++ * (chunk_ / 4 * 3);
    auto job = [text = std::move(text), fd = fd_, offset, verdict = verdict_] {
      if (verdict->invalid) return;
      QByteArray bytes;
      if (!decodeStrict(text.constData(), text.size(), &bytes)) {
        verdict->invalid = true;
        return;
      }
      writeAt(fd, bytes, offset);
    };
    workers_.submit(chunk_, std::move(job));
  }

  MediaWorkers& workers_;
  const qsizetype chunk_;
  int fd_ = -1;
  QByteArray pending_;
  qint64 index_ = 0;
  bool padded_ = false;
  std::shared_ptr<Base64Verdict> verdict_ = std::make_shared<Base64Verdict>();
};

// The second pass's "data" of a media block: the Base64 text in memory up to a limit;
// beyond it the text is decoded into a temporary file of a private folder (beside the
// media store) as it arrives. A spill file is closed only once no job writes into it.
class MediaText : public DataSink {
 public:
  MediaText(MediaWorkers& workers, const QuonReadOptions& options, QString spillParent)
      : chunked_(workers, options.base64Chunk), limit_(options.mediaInMemory), spillParent_(std::move(spillParent)) {}
  ~MediaText() { abandon(); }
  MediaText(const MediaText&) = delete;
  MediaText& operator=(const MediaText&) = delete;

  void start() {
    abandon();
    characters_ = 0;
  }

  void append(const char* data, qsizetype size) override {
    characters_ += size;
    if (!spill_ && text_.size() + size <= limit_) {
      text_.append(data, size);
      return;
    }
    if (!spill_) openSpill();
    chunked_.append(data, size);
  }

  qint64 characters() const { return characters_; }
  bool spilled() const { return bool(spill_); }
  QByteArray takeText() { return std::exchange(text_, QByteArray()); }

  // The spilled text ended; once the workers are done, the file holds its bytes (or the
  // verdict says it was no valid Base64).
  std::shared_ptr<Base64Verdict> finishSpill() { return chunked_.finish(); }
  // The complete spill file, now the caller's to move or remove. Only once the
  // workers are done.
  QString handOverSpill() {
    const QString path = spill_->fileName();
    spill_->close();
    spill_.reset();
    return path;
  }

  // Lets go of the text: what is held in memory, and a spill file once its jobs are
  // done (its queued ones skipped).
  void abandon() {
    text_.clear();
    if (!spill_) return;
    chunked_.abandon();
    const QString path = spill_->fileName();
    spill_->close();
    spill_.reset();
    QFile::remove(path);
  }

 private:
  void openSpill() {
    if (!folder_) {
      folder_ = std::make_unique<QTemporaryDir>(spillParent_ + QStringLiteral("/.quon_restore_XXXXXX"));
      if (!folder_->isValid()) {
        const QString reason = folder_->errorString();
        folder_.reset();
        throw MediaStoreError(QStringLiteral("Cannot create a temporary folder: %1").arg(reason).toStdString());
      }
    }
    // A file of the usual permissions inside the private folder: it is moved into the
    // media store as it is.
    spill_ = std::make_unique<QFile>(folder_->filePath(QStringLiteral("media_%1").arg(++spills_)));
    if (!spill_->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
      const QString reason = spill_->errorString();
      spill_.reset();
      throw MediaStoreError(QStringLiteral("Cannot write a temporary file: %1").arg(reason).toStdString());
    }
    chunked_.start(spill_->handle());
    const QByteArray held = takeText();
    chunked_.append(held.constData(), held.size());
  }

  ChunkedBase64 chunked_;
  qint64 limit_;
  QString spillParent_;
  QByteArray text_;
  qint64 characters_ = 0;
  qint64 spills_ = 0;
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<QFile> spill_;
};

// --- The input ----------------------------------------------------------------------

// A JSON string character that needs no attention: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

// Where the run of plain characters that starts at |from| ends, at most at |end|. A
// media block's Base64 is hundreds of megabytes of plain characters: eight are looked
// at together while none of them needs attention.
qsizetype plainRunEnd(const char* data, qsizetype from, qsizetype end) {
  constexpr quint64 kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto hasZeroByte = [](quint64 v) { return (v - kOnes) & ~v & kHigh; };
  qsizetype at = from;
  while (end - at >= 8) {
    quint64 word;
    std::memcpy(&word, data + at, sizeof word);
    const quint64 below0x20 = (word - 0x20 * kOnes) & ~word & kHigh;
    const quint64 attention = (word & kHigh) | below0x20 | hasZeroByte(word ^ ('"' * kOnes)) |
                              hasZeroByte(word ^ ('\\' * kOnes));
    if (attention) break;
    at += 8;
  }
  while (at < end && kPlain[static_cast<unsigned char>(data[at])]) ++at;
  return at;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberCharacter(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the JSON number |token| is beyond what a double holds (the parser would call
// it infinite and give up on the document).
bool overflowsDouble(std::string_view token) {
  double value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec != std::errc::result_out_of_range)
    return false;
  // Out of range either way: too large, or too close to zero (which the parser takes
  // as zero). The decimal exponent of its first significant digit tells which.
  size_t at = token[0] == '-' ? 1 : 0;
  while (at < token.size() && token[at] == '0') ++at;
  qint64 magnitude = -1;
  qint64 digits = 0;
  while (at < token.size() && isDigit(token[at])) ++at, ++digits;
  if (digits > 0) {
    magnitude = digits - 1;
  } else if (at < token.size() && token[at] == '.') {
    for (++at; at < token.size() && token[at] == '0'; ++at) --magnitude;
  }
  const size_t e = token.find_first_of("eE");
  if (e == std::string_view::npos) return magnitude > 0;
  size_t d = e + 1;
  const bool negative = d < token.size() && token[d] == '-';
  if (d < token.size() && (token[d] == '-' || token[d] == '+')) ++d;
  qint64 exponent = 0;
  for (; d < token.size() && isDigit(token[d]) && exponent < (qint64(1) << 40); ++d) exponent = exponent * 10 + (token[d] - '0');
  return magnitude + (negative ? -exponent : exponent) > 0;
}

// Whether |text| is an integer as JSON writes one.
bool isIntegerText(const std::string& text) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > start && std::all_of(text.begin() + qsizetype(start), text.end(), isDigit);
}

// The document as the parser's input, read a chunk at a time. On request it takes the
// next string value itself: the characters go to a DataSink and the parser sees an
// empty string. JSON escapes of ASCII characters are undone on the way; any other
// escape, a control character or anything beyond ASCII (none of which Base64 has)
// hands the rest of the string back to the parser, which checks it as JSON. A number
// too large for a double reaches the parser as a string of its text.
class QuonInput {
 public:
  struct Diversion {
    bool happened = false;
    bool tainted = false;  // the parser read part of the string itself
  };

  // nlohmann reads through this: *it, ++it and it != end, nothing else.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(QuonInput* input) : input_(input) {}
    reference operator*() const { return input_->current(); }
    Iterator& operator++() {
      input_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      input_->advance();
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.atEnd() == b.atEnd(); }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return !(a == b); }

   private:
    bool atEnd() const { return !input_ || input_->atEnd(); }
    QuonInput* input_ = nullptr;
  };

  QuonInput(const QuonSource& source, qint64 chunk, bool checkUtf8, QuonReadProgress progress)
      : path_(source.path()), buffer_(qsizetype(std::max<qint64>(chunk, 16)), Qt::Uninitialized),
        checkUtf8_(checkUtf8), progress_(std::move(progress)) {
    if (source.isFile()) {
      if (QFileInfo(path_).isDir()) cannotRead(path_, QStringLiteral("it is a folder"));
      auto file = std::make_unique<QFile>(path_);
      // Read a chunk at a time into our own buffer: Qt's would be one copy more.
      if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) cannotRead(path_, file->errorString());
      device_ = std::move(file);
    } else {
      auto buffer = std::make_unique<QBuffer>();
      buffer->setData(source.data());  // shared, not copied
      buffer->open(QIODevice::ReadOnly);
      device_ = std::move(buffer);
    }
    total_ = device_->size();
  }

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }
  qint64 total() const { return total_; }

  // The next string value, when the next value is a string, goes to |target|.
  void divertNextString(DataSink* target) {
    target_ = target;
    arm_ = Arm::Colon;
    diversion_ = {};
  }
  Diversion takeDiversion() { return std::exchange(diversion_, Diversion{}); }

  // After the parse: whether the whole input is valid UTF-8, reading what the parser
  // left. A read failure here leaves the parser's own error to be shown.
  bool utf8ValidToEnd() {
    if (!checkUtf8_) return true;
    try {
      pos_ = end_;
      while (fill(1)) pos_ = end_;
    } catch (const std::exception&) {
      return true;
    }
    return !utf8Failed_;
  }

 private:
  enum class Arm { None, Colon, Value };

  bool atEnd() { return replacement_.empty() && pos_ >= end_ && !fill(1); }
  const char& current() const {
    return replacement_.empty() ? buffer_.constData()[pos_] : replacement_[replacementAt_];
  }

  void advance() {
    if (!replacement_.empty()) {
      // A whole string of the parser's: nothing here to follow.
      if (++replacementAt_ == replacement_.size()) {
        replacement_.clear();
        replacementAt_ = 0;
        arm_ = Arm::None;
      }
      return;
    }
    const char c = buffer_.constData()[pos_++];
    if (inString_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') inString_ = false;
      return;
    }
    if (c == '"') {
      inString_ = true;
      const bool take = arm_ == Arm::Value;
      arm_ = Arm::None;
      if (take) divert();
      return;
    }
    if (!isJsonSpace(c)) arm_ = arm_ == Arm::Colon && c == ':' ? Arm::Value : Arm::None;
    if (!isNumberCharacter(c)) replaceAnOverflowingNumber();
  }

  // Past the opening quote: hands the characters to the target up to the closing
  // quote, which the parser then reads.
  void divert() {
    diversion_.happened = true;
    for (;;) {
      if (pos_ >= end_ && !fill(1)) return;  // the parser reports the open string
      const char* data = buffer_.constData();
      const qsizetype run = plainRunEnd(data, pos_, end_);
      if (run > pos_) {
        target_->append(data + pos_, run - pos_);
        pos_ = run;
        continue;
      }
      const char c = data[pos_];
      if (c == '"') return;
      if (c == '\\' && takeEscape()) continue;
      diversion_.tainted = true;
      return;
    }
  }

  // An escape at pos_ that stands for an ASCII character: that character goes to the
  // target. False (nothing taken) for any other escape.
  bool takeEscape() {
    if (!fill(2)) return false;
    char plain = 0;
    switch (buffer_.constData()[pos_ + 1]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        if (!fill(6)) return false;
        const char* hex = buffer_.constData() + pos_ + 2;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexValue(hex[i]);
          if (digit < 0) return false;
          value = value * 16 + digit;
        }
        if (value >= 0x80) return false;
        plain = char(value);
        target_->append(&plain, 1);
        pos_ += 6;
        return true;
      }
      default: return false;
    }
    target_->append(&plain, 1);
    pos_ += 2;
    return true;
  }

  // Outside strings, after a character that is no part of a number: when a number
  // begins next and is too large for a double, the parser gets it as a string.
  void replaceAnOverflowingNumber() {
    if (!fill(1)) return;
    const char first = buffer_.constData()[pos_];
    if (first != '-' && (first < '0' || first > '9')) return;
    constexpr qsizetype kLongest = 4096;  // longer numbers are left to the parser
    qsizetype length = 0;
    for (;;) {
      if (!fill(length + 1)) break;
      if (!isNumberCharacter(buffer_.constData()[pos_ + length])) break;
      if (++length > kLongest) return;
    }
    const std::string_view token(buffer_.constData() + pos_, size_t(length));
    if (!overflowsDouble(token)) return;
    replacement_ = '"' + std::string(token) + '"';
    replacementAt_ = 0;
    pos_ += length;
  }

  // Makes at least |need| unread bytes available; false at the end of the input.
  bool fill(qsizetype need) {
    if (end_ - pos_ >= need) return true;
    if (eof_) return false;
    if (need > buffer_.size()) buffer_.resize(need);
    char* data = buffer_.data();
    const qsizetype keep = end_ - pos_;
    std::memmove(data, data + pos_, size_t(keep));
    offset_ += pos_;
    pos_ = 0;
    end_ = keep;
    while (end_ < need && !eof_) {
      app_closing::throwIfStopping();
      const qint64 got = device_->read(data + end_, buffer_.size() - end_);
      if (got < 0) cannotRead(path_, device_->errorString());
      if (got == 0) {
        eof_ = true;
        finishUtf8();
        break;
      }
      checkUtf8(data + end_, qsizetype(got));
      end_ += qsizetype(got);
      if (progress_) progress_(std::min(offset_ + end_, total_), total_);
    }
    return end_ - pos_ >= need;
  }

  // Strict UTF-8 checked a chunk at a time: a sequence cut by the chunk's end waits in
  // |carry_| for the bytes that complete it.
  void checkUtf8(const char* data, qsizetype size) {
    if (!checkUtf8_ || utf8Failed_) return;
    if (!carry_.empty()) {
      const size_t need = sequenceLength(static_cast<unsigned char>(carry_[0]));
      const qsizetype take = std::min(qsizetype(need - carry_.size()), size);
      carry_.append(data, size_t(take));
      data += take;
      size -= take;
      if (carry_.size() < need) return;
      if (!simdjson::validate_utf8(carry_.data(), carry_.size())) utf8Failed_ = true;
      carry_.clear();
      if (utf8Failed_) return;
    }
    qsizetype whole = size;
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
      const auto byte = static_cast<unsigned char>(data[size - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further back
      if (sequenceLength(byte) > size_t(back)) whole = size - back;
      break;
    }
    if (!simdjson::validate_utf8(data, size_t(whole))) utf8Failed_ = true;
    carry_.assign(data + whole, size_t(size - whole));
  }
  // The bytes a sequence that begins with |lead| has (1 for what cannot begin one: the
  // validator refuses it).
  static size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    return 1;
  }
  // A sequence cut off by the end of the input.
  void finishUtf8() {
    if (checkUtf8_ && !carry_.empty()) utf8Failed_ = true;
  }

  QString path_;
  std::unique_ptr<QIODevice> device_;
  QByteArray buffer_;
  qsizetype pos_ = 0, end_ = 0;
  qint64 offset_ = 0;  // input position of buffer_[0]
  qint64 total_ = 0;
  bool eof_ = false;

  bool checkUtf8_;
  bool utf8Failed_ = false;
  std::string carry_;

  QuonReadProgress progress_;
  bool inString_ = false, escaped_ = false;
  Arm arm_ = Arm::None;
  DataSink* target_ = nullptr;
  Diversion diversion_;
  std::string replacement_;
  size_t replacementAt_ = 0;
};

// --- The walk over the document -----------------------------------------------------

struct MediaRule {
  MediaKind kind;
  const char* filePrefix;        // "image_"
  const char* nameDefault;       // "image.jpg"; null: the extension is always |extensionDefault|
  const char* extensionDefault;  // ".jpg"
};

// The rule for a block of |type| when the reader takes that kind.
const MediaRule* mediaRule(const QString& type, const TransferItemRules& rules) {
  static const MediaRule image{MediaKind::Image, "image_", "image.jpg", ".jpg"};
  static const MediaRule pdf{MediaKind::Pdf, "document_", nullptr, ".pdf"};
  static const MediaRule audio{MediaKind::Audio, "audio_", "audio.mp3", ".mp3"};
  static const MediaRule video{MediaKind::Video, "video_", "video.mp4", ".mp4"};
  if (type == u"image") return rules.takeImages ? &image : nullptr;
  if (type == u"pdf") return rules.takePdfs ? &pdf : nullptr;
  if (type == u"audio") return rules.takeAudio ? &audio : nullptr;
  if (type == u"video") return rules.takeVideo ? &video : nullptr;
  return nullptr;
}

// Where a value sits in the document, as far as a reader cares.
enum class Role : std::uint8_t { Skip, Capture, Top, Settings, Libraries, Library, Items, Item, Blocks, Block };

// What the first pass found in an object's blocks, kept by the object whose member
// holds them, so that a later member of the same key starts afresh.
struct Findings {
  bool invalidMedia = false;
  bool otherBlocks = false;
  void add(const Findings& other) {
    invalidMedia |= other.invalidMedia;
    otherBlocks |= other.otherBlocks;
  }
};

struct Frame {
  Role role = Role::Skip;
  bool object = false;
  std::string key;        // objects: the member being read
  bool keyLive = true;    // false: a later member of the same key replaces it
  qint64 entries = 0;     // arrays: entries begun so far
  Json* node = nullptr;   // Capture: the container being filled
  Findings found;         // role objects, first pass
  std::unordered_map<std::string, std::uint64_t> seen;  // first pass, role objects: member of each key
};

// The SAX handler of every pass. Values the pass needs are taken into small JSON trees
// (a Library's, an item's and a block's own members, the top's, the settings);
// everything else is only walked over, its strings taken off the parser when they
// follow a key.
class QuonWalker {
 public:
  enum class Pass { Summary, Rows, Whole };

  QuonWalker(QuonFormat format, Pass pass, QuonInput& input, const QuonReadOptions& options,
             const TransferItemRules& rules, const QString& spillParent)
      : format_(format), pass_(pass), input_(input), rules_(rules),
        workers_(workerCount(options.workers), options.workInFlight), media_(workers_, options, spillParent) {}
  // The workers stop first: none of their jobs outlives what it writes into.
  ~QuonWalker() { workers_.stopNow(); }

  // Second pass: what the first one found, and where the media go.
  void prepareRows(const QuonDocumentSummary& summary, ImportMediaFolders& folders, const QString& documents,
                   const QuonIdSource& ids, qint64 libraryId) {
    superseded_ = summary.supersededMembers;
    folders_ = &folders;
    store_ = std::make_shared<const MediaStore>(MediaStore::Options{documents, QuonIdSource::system()});
    ids_ = ids;
    libraryId_ = libraryId;
  }

  // --- nlohmann's SAX interface ---
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    // An integer too large for 64 bits: the text it is written as.
    if (isIntegerText(text)) return scalar(Json(text));
    return scalar(Json(value));
  }
  bool string(std::string& value) {
    const QuonInput::Diversion diversion = input_.takeDiversion();
    if (diversion.happened) {
      // A string taken off the parser: a block's data, or one that is skipped.
      if (!frames_.empty() && isLiveData(frames_.back())) finishData(diversion.tainted);
      return true;
    }
    return scalar(Json(std::move(value)));
  }
  bool binary(Json::binary_t&) { return true; }  // JSON text has none
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name);
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    parseError_ = error.what();
    return false;
  }

  // --- after the parse ---
  const std::string& parseError() const { return parseError_; }
  // Waits for the media work (its failure is thrown), then until every media written
  // is on the disk: all at once, which lets the disk write them back meanwhile.
  void finishWork() {
    workers_.finish();
    MediaStore::flushToDisk(written_);
  }
  QuonDocumentSummary summary() {
    summary_.rootObject = rootObject_;
    summary_.invalidMedia = documentFound_.invalidMedia;
    summary_.otherBlocks = documentFound_.otherBlocks;
    std::sort(superseded_.begin(), superseded_.end());
    summary_.supersededMembers = std::move(superseded_);
    return std::move(summary_);
  }
  // The second pass met the members the first one counted.
  bool sameCounts(const QuonDocumentSummary& summary) const {
    if (format_ == QuonFormat::Backup)
      return summary_.libraryCount == summary.libraryCount && summary_.fileCount == summary.fileCount;
    return summary_.itemEntries == summary.itemEntries;
  }
  RestoreRows takeRows() { return std::move(rows_); }
  Json takeWhole() { return std::move(capturing_); }

 private:
  bool summaryPass() const { return pass_ == Pass::Summary; }
  bool transfer() const { return format_ == QuonFormat::Transfer; }
  static bool isLiveData(const Frame& frame) {
    return frame.role == Role::Block && frame.keyLive && frame.key == "data";
  }

  // Whether the pass takes the member |frame| is reading.
  bool wanted(const Frame& frame) const {
    if (!frame.keyLive) return false;
    const std::string& k = frame.key;
    switch (frame.role) {
      case Role::Top:
        if (transfer())
          return k == "items" ||
                 (summaryPass() && (k == "format" || k == "transferType" || k == "libraryName" || k == "label" ||
                                    k == "sourceFolder1" || k == "sourceFolder2" || k == "quonLibraryId"));
        // "settings" in both passes, so that the first notes which of its members count.
        return k == "libraries" || k == "settings" || (summaryPass() && (k == "format" || k == "createdUtc"));
      case Role::Settings: return !summaryPass();
      case Role::Library: return k == "items" || (!summaryPass() && (k == "id" || k == "name" || k == "quon_library_id"));
      case Role::Item:
        if (summaryPass()) return k == "blocks" || (transfer() && (k == "name" || k == "folder"));
        return k == "blocks" || k == "quon_file_id" || k == "name" || k == "folder" || k == "folder2" ||
               k == "isLocked" || k == "fileType" || k == "createdAt" || k == "updatedAt";
      case Role::Block:
        return k == "type" || k == "data" ||
               (!summaryPass() && (k == "text" || k == "name" || k == "title" || k == "display"));
      default: return false;
    }
  }

  enum class Kind { Scalar, Object, Array };

  // The member of |role| objects that holds the blocks (or items) below them.
  bool isContainerKey(Role role, const std::string& k) const {
    switch (role) {
      case Role::Top: return k == (transfer() ? "items" : "libraries");
      case Role::Library: return k == "items";
      case Role::Item: return k == "blocks";
      default: return false;
    }
  }

  // The role of a value that begins in |parent| (counting array entries on the way).
  Role roleOf(Frame& parent, Kind kind) {
    switch (parent.role) {
      case Role::Libraries:
        ++parent.entries;
        ++summary_.libraryCount;
        return kind == Kind::Object ? Role::Library : Role::Skip;
      case Role::Items:
        if (++parent.entries == 1) firstEntryIsObject_ = kind == Kind::Object;
        ++arrayItems_;
        return kind == Kind::Object ? Role::Item : Role::Skip;
      case Role::Blocks:
        blockPosition_ = parent.entries++;
        return kind == Kind::Object ? Role::Block : Role::Skip;
      case Role::Top:
      case Role::Settings:
      case Role::Library:
      case Role::Item:
      case Role::Block:
        break;
      default: return Role::Skip;
    }
    if (!wanted(parent)) return Role::Skip;
    const std::string& k = parent.key;
    if (parent.role == Role::Top && k == "libraries") {
      summary_.librariesArray = kind == Kind::Array;
      return kind == Kind::Array ? Role::Libraries : Role::Skip;
    }
    if (parent.role == Role::Top && k == "items") {
      summary_.itemsArray = kind == Kind::Array;
      return kind == Kind::Array ? Role::Items : Role::Skip;
    }
    if (parent.role == Role::Top && k == "settings") return kind == Kind::Object ? Role::Settings : Role::Skip;
    if (parent.role == Role::Library && k == "items") return kind == Kind::Array ? Role::Items : Role::Skip;
    if (parent.role == Role::Item && k == "blocks") return kind == Kind::Array ? Role::Blocks : Role::Skip;
    return Role::Capture;
  }

  bool scalar(Json&& value) {
    if (frames_.empty()) return true;  // a root that is no object: refused after the parse
    Frame& frame = frames_.back();
    if (frame.role == Role::Skip) return true;
    if (frame.role == Role::Capture) {
      addToCapture(frame, std::move(value));
      return true;
    }
    if (roleOf(frame, Kind::Scalar) == Role::Capture) captured(frame, std::move(value));
    return true;
  }

  bool open(bool object) {
    if (frames_.size() >= size_t(quon_transfer::kMaxDepth)) throw TransferFormatError(kTooDeep);
    Frame child;
    child.object = object;
    if (frames_.empty()) {
      rootObject_ = object;
      if (pass_ == Pass::Whole) {
        child.role = Role::Capture;
        capturing_ = object ? Json::object() : Json::array();
        child.node = &capturing_;
      } else {
        child.role = object ? Role::Top : Role::Skip;
      }
    } else if (Frame& parent = frames_.back(); parent.role == Role::Skip) {
      child.role = Role::Skip;
    } else if (parent.role == Role::Capture) {
      child.role = Role::Capture;
      child.node = &addToCapture(parent, object ? Json::object() : Json::array());
    } else {
      child.role = roleOf(parent, object ? Kind::Object : Kind::Array);
      if (child.role == Role::Capture) {
        capturing_ = object ? Json::object() : Json::array();
        child.node = &capturing_;
      }
    }
    begin(child.role);
    frames_.push_back(std::move(child));
    return true;
  }

  bool close() {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (done.role == Role::Capture) {
      if (!frames_.empty() && frames_.back().role != Role::Capture) captured(frames_.back(), std::move(capturing_));
      return true;
    }
    end(done);
    return true;
  }

  // Adds |value| to the capture's container; the place it took. A container's address
  // stays while it is open: its parent grows only after it closes.
  static Json& addToCapture(Frame& frame, Json&& value) {
    Json& node = *frame.node;
    if (node.is_object()) {
      Json& slot = node[frame.key];
      slot = std::move(value);
      return slot;
    }
    node.push_back(std::move(value));
    return node.back();
  }

  // A whole value the pass wanted, for the member |parent| is reading.
  void captured(Frame& parent, Json&& value) {
    const std::string& k = parent.key;
    switch (parent.role) {
      case Role::Top: summary_.top[k] = std::move(value); break;
      case Role::Settings: rows_.settings.append({QString::fromStdString(k), transferText(value)}); break;
      case Role::Library: libraryFields_[k] = std::move(value); break;
      case Role::Item: itemFields_[k] = std::move(value); break;
      case Role::Block: blockFields_[k] = std::move(value); break;
      default: break;
    }
  }

  void begin(Role role) {
    switch (role) {
      case Role::Library:
        libraryFields_ = Json::object();
        libraryFirstFile_ = rows_.files.size();
        startItemsArray();
        break;
      case Role::Item:
        itemIndex_ = itemObjects_++;
        itemEntry_ = frames_.back().entries;
        itemFields_ = Json::object();
        blocks_.clear();
        break;
      case Role::Block:
        blockFields_ = Json::object();
        blockData_ = {};
        break;
      default: break;
    }
  }

  // An "items" array that counts begins (again): its counts start afresh.
  void startItemsArray() {
    arrayItems_ = 0;
    arrayItemObjects_ = 0;
    if (transfer()) {
      summary_.previewNames = Json::array();
      summary_.firstItemIsObject = false;
      summary_.firstItemFolder = Json();
    }
  }

  // The object frame that holds the array |done| was an entry of.
  Frame* owner() { return frames_.size() >= 2 ? &frames_[frames_.size() - 2] : nullptr; }

  void end(Frame& done) {
    switch (done.role) {
      case Role::Top:
        documentFound_ = done.found;
        if (transfer()) {
          summary_.itemEntries = arrayItems_;
          summary_.itemObjects = arrayItemObjects_;
        }
        break;
      case Role::Library:
        summary_.fileCount += arrayItems_;
        if (Frame* top = owner()) top->found.add(done.found);
        if (!summaryPass()) finishLibrary();
        break;
      case Role::Item:
        ++arrayItemObjects_;
        if (summaryPass() && transfer()) {
          if (summary_.previewNames.size() < 5) summary_.previewNames.push_back(fieldOr(itemFields_, "name"));
          if (itemEntry_ == 1 && firstEntryIsObject_) {
            summary_.firstItemIsObject = true;
            summary_.firstItemFolder = fieldOr(itemFields_, "folder");
          }
        }
        if (Frame* holder = owner()) holder->found.add(done.found);
        if (!summaryPass()) finishItem();
        break;
      case Role::Block: {
        const Findings found = finishBlock();
        if (Frame* item = owner()) item->found.add(found);
        break;
      }
      default: break;
    }
  }

  static Json fieldOr(const Json& fields, const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? Json() : *found;
  }

  // A live "data" member begins: where its string goes.
  DataSink* startData() {
    blockFields_.erase("data");
    blockData_ = {};
    if (summaryPass()) {
      shape_.start();
      return &shape_;
    }
    // A block already known to be no media block of a kind taken keeps nothing of it.
    if (const auto type = blockFields_.find("type");
        type != blockFields_.end() && !mediaRule(transferText(*type), rules_))
      return &discard_;
    media_.start();
    blockData_.collecting = true;
    return &media_;
  }

  // The "data" string has been passed.
  void finishData(bool tainted) {
    blockData_.diverted = true;
    blockData_.tainted = tainted;
    if (summaryPass()) {
      blockData_.characters = shape_.characters();
      blockData_.valid = shape_.valid();
    } else if (blockData_.collecting) {
      blockData_.characters = media_.characters();
    }
  }

  void finishLibrary() {
    bool numeric = false;
    qint64 id = transferText(libraryFields_, "id").toLongLong(&numeric);
    if (!numeric) id = rows_.libraries.size() + 1;
    const QString name = transferText(libraryFields_, "name", QStringLiteral("Library"));
    QString quonLibraryId = transferText(libraryFields_, "quon_library_id");
    if (quonLibraryId.trimmed().isEmpty()) quonLibraryId = generateQuonLibraryId(ids_);
    rows_.libraries.append(Library(id, name, quonLibraryId));
    for (qsizetype i = libraryFirstFile_; i < rows_.files.size(); ++i)
      rows_.files[i] = rows_.files[i].with([id](SavedText::Fields& f) { f.libraryId = id; });
  }

  // The item's own members by the portable format's rules, with the blocks made of it.
  void finishItem() {
    if (blocks_.isEmpty()) blocks_.append(QuonContentBlock::textBlock({}));
    QStringList texts;
    QString imagePath;
    for (const QuonContentBlock& block : blocks_) {
      if (block.type() == u"text") texts.append(block.text());
      if (block.type() == u"image" && imagePath.isEmpty()) imagePath = block.imagePath();
    }
    SavedText::Fields f;
    f.libraryId = libraryId_;
    f.quonFileId = rules_.keepQuonFileId ? transferText(itemFields_, "quon_file_id") : QString();
    if (!transfer() && f.quonFileId.isEmpty()) f.quonFileId = generateQuonFileId(ids_);
    f.name = transferText(itemFields_, "name", rules_.nameDefault);
    f.content = texts.join(QStringLiteral("\n\n"));
    f.folder = transferText(itemFields_, "folder");
    f.folder2 = transferText(itemFields_, "folder2");
    f.imagePath = imagePath;
    f.blocks = std::move(blocks_);
    const auto locked = itemFields_.find("isLocked");
    f.isLocked = locked != itemFields_.end() && locked->is_boolean() && locked->get<bool>();
    f.fileType = transferText(itemFields_, "fileType", QStringLiteral("normal"));
    if (rules_.keepTimes) {
      f.createdAt = transferText(itemFields_, "createdAt").toLongLong();
      f.updatedAt = transferText(itemFields_, "updatedAt").toLongLong();
    }
    rows_.files.append(SavedText(std::move(f)));
    blocks_.clear();
  }

  // The block: in the first pass, what it shows of the document; in the second, its
  // content block (media handed to the workers).
  Findings finishBlock() {
    Findings found;
    const QString type = transferText(blockFields_, "type");
    if (type == u"text") {
      media_.abandon();
      if (!summaryPass()) blocks_.append(QuonContentBlock::textBlock(transferText(blockFields_, "text")));
      return found;
    }
    found.otherBlocks = true;
    const MediaRule* rule = mediaRule(type, rules_);
    if (!rule) {
      media_.abandon();
      return found;
    }

    std::optional<QByteArray> decoded;  // a "data" that is no string, decoded here
    if (blockData_.diverted) {
      if (blockData_.characters == 0 && !blockData_.tainted) {  // empty: no block
        media_.abandon();
        return found;
      }
      if (blockData_.tainted || !blockData_.valid) {
        // The first pass reads on, so that an error further on in the file is the one
        // shown, as when the whole file is decoded first.
        if (!summaryPass()) throw TransferFormatError(kInvalidBase64);
        found.invalidMedia = true;
        return found;
      }
      if (summaryPass()) return found;
    } else {
      media_.abandon();
      const QString text = transferText(blockFields_, "data");
      if (text.isEmpty()) return found;
      try {
        decoded = decodeTransferBase64(text.toStdString());
      } catch (const TransferFormatError&) {
        if (!summaryPass()) throw;
        found.invalidMedia = true;
        return found;
      }
      if (summaryPass()) return found;
    }

    QString extension = QLatin1String(rule->extensionDefault);
    if (rule->nameDefault)
      extension = transferExtension(transferText(blockFields_, "name", QLatin1String(rule->nameDefault)), extension);
    const QString fileName = QLatin1String(rule->filePrefix) + QString::number(itemIndex_) + u'_' +
                             QString::number(blockPosition_) + extension;
    const QString path = store(rule->kind, fileName, std::move(decoded));
    switch (rule->kind) {
      case MediaKind::Image: blocks_.append(QuonContentBlock::imageBlock(path)); break;
      case MediaKind::Audio: blocks_.append(QuonContentBlock::audioBlock(path)); break;
      case MediaKind::Video: blocks_.append(QuonContentBlock::videoBlock(path)); break;
      case MediaKind::Pdf: {
        // An empty title stays empty; only a missing one falls back to the name.
        const QString title =
            transferText(blockFields_, "title", transferText(blockFields_, "name", QStringLiteral("PDF document")));
        const QString display = transferText(blockFields_, "display", QStringLiteral("open"));
        blocks_.append(QuonContentBlock::pdfBlock(path, title, display == u"inline" ? display : QStringLiteral("open")));
        break;
      }
    }
    return found;
  }

  // Hands the block's media to the workers as |fileName| in the reader's sub-folder of
  // |kind|; its path, known before the file is written.
  QString store(MediaKind kind, const QString& fileName, std::optional<QByteArray> decoded) {
    const QString subFolder = QFileInfo(folders_->folder(kind)).fileName();
    if (subFolder.isEmpty()) throw MediaStoreError("No folder for this media.");
    const QString path = store_->folderPath(kind, subFolder) + u'/' + fileName;
    written_.append(path);
    folders_->noteWritten(path);
    std::shared_ptr<const MediaStore> store = store_;
    if (decoded) {
      const qint64 size = decoded->size();
      auto write = [store, kind, fileName, subFolder, bytes = std::move(*decoded)] {
        store->writeBytes(kind, bytes, fileName, subFolder, false);
      };
      workers_.submit(size, std::move(write));
    } else if (!media_.spilled()) {
      QByteArray text = media_.takeText();
      const qint64 size = text.size();
      auto write = [store, kind, fileName, subFolder, text = std::move(text)] {
        QByteArray bytes;
        if (!decodeStrict(text.constData(), text.size(), &bytes)) throw TransferFormatError(kInvalidBase64);
        store->writeBytes(kind, bytes, fileName, subFolder, false);
      };
      workers_.submit(size, std::move(write));
    } else {
      // Decoded into the spill file by the workers: once they are done it is complete,
      // and it moves into place (on the same disk: no second copy).
      const std::shared_ptr<Base64Verdict> verdict = media_.finishSpill();
      workers_.finish();
      if (verdict->invalid) throw TransferFormatError(kInvalidBase64);
      const QString spill = media_.handOverSpill();
      auto move = [store, kind, fileName, subFolder, spill] {
        store->moveFile(kind, spill, fileName, subFolder);
      };
      workers_.submit(1, std::move(move));
    }
    return path;
  }

  bool superseded(std::uint64_t member) {
    while (supersededAt_ < superseded_.size() && superseded_[supersededAt_] < member) ++supersededAt_;
    return supersededAt_ < superseded_.size() && superseded_[supersededAt_] == member;
  }

  const QuonFormat format_;
  const Pass pass_;
  QuonInput& input_;
  const TransferItemRules rules_;
  std::vector<Frame> frames_;
  std::uint64_t members_ = 0;  // object members so far, in document order
  std::vector<std::uint64_t> superseded_;
  size_t supersededAt_ = 0;
  std::string parseError_;
  Json capturing_;

  // What the passes count; the second counts only members that count.
  QuonDocumentSummary summary_;
  bool rootObject_ = false;
  Findings documentFound_;
  qint64 arrayItems_ = 0, arrayItemObjects_ = 0;
  bool firstEntryIsObject_ = false;

  // The Library, item and block being read.
  Json libraryFields_, itemFields_, blockFields_;
  struct DataState {
    bool diverted = false;
    bool tainted = false;
    bool collecting = false;
    bool valid = true;  // first pass: the Base64 has its shape
    qint64 characters = 0;
  } blockData_;
  qint64 blockPosition_ = 0;
  int itemIndex_ = -1;
  int itemObjects_ = 0;
  qint64 itemEntry_ = 0;  // the item's place in its array, from 1
  QList<QuonContentBlock> blocks_;
  qsizetype libraryFirstFile_ = 0;

  // Second pass.
  ImportMediaFolders* folders_ = nullptr;
  std::shared_ptr<const MediaStore> store_;
  QuonIdSource ids_ = QuonIdSource::system();
  qint64 libraryId_ = 0;
  RestoreRows rows_;
  QStringList written_;  // every media handed to the workers

  // The media work and the sinks that feed it.
  MediaWorkers workers_;
  DiscardSink discard_;
  Base64Shape shape_;
  MediaText media_;
};

bool QuonWalker::key(std::string& name) {
  const std::uint64_t member = members_++;
  input_.takeDiversion();
  Frame& frame = frames_.back();
  frame.key = std::move(name);
  if (frame.role == Role::Skip) {
    input_.divertNextString(&discard_);
    return true;
  }
  if (frame.role == Role::Capture) return true;

  if (summaryPass()) {
    // The last member of a key counts; earlier ones are noted for the second pass.
    const auto [at, first] = frame.seen.try_emplace(frame.key, member);
    if (!first) {
      superseded_.push_back(at->second);
      at->second = member;
    }
    frame.keyLive = true;
    if (isContainerKey(frame.role, frame.key)) {
      frame.found = {};
      if (frame.role == Role::Top && !transfer()) {
        summary_.librariesArray = false;
        summary_.libraryCount = 0;
        summary_.fileCount = 0;
      } else if (frame.role != Role::Item) {
        if (frame.role == Role::Top) summary_.itemsArray = false;
        startItemsArray();
      }
    }
  } else {
    frame.keyLive = !superseded(member);
  }

  if (frame.role == Role::Block && frame.key == "data") {
    input_.divertNextString(frame.keyLive ? startData() : &discard_);
    return true;
  }
  if (!wanted(frame)) input_.divertNextString(&discard_);
  return true;
}

// Runs |walker| over |input|; a failure of the parse throws with the reader's text.
// The first pass first makes sure the whole input is UTF-8, as a decoding of all of it
// would.
void walk(QuonInput& input, QuonWalker& walker, bool checkUtf8) {
  std::exception_ptr failure;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(input.begin(), input.end(), &walker);
  } catch (...) {
    failure = std::current_exception();
  }
  if (checkUtf8 && !input.utf8ValidToEnd()) throw TransferFormatError(kInvalidUtf8);
  if (failure) std::rethrow_exception(failure);
  if (!parsed) throw TransferFormatError("The file is not valid JSON: " + walker.parseError());
}

// Large media wait beside the media store, on the same disk as their destination.
QString documentsOf(const ImportMediaFolders& folders) {
  for (int kind = 0; kind < ImportMediaFolders::kKindCount; ++kind) {
    const QString& folder = folders.folder(MediaKind(kind));
    if (!folder.isEmpty()) return QFileInfo(QFileInfo(folder).path()).path();
  }
  return QDir::tempPath();
}

void requireUnchanged(const QuonSource& source, const QuonInput& input, const QuonDocumentSummary& summary,
                      const char* changed) {
  if (input.total() != summary.size || source.modified() != summary.modified) throw TransferFormatError(changed);
}

}  // namespace

QuonDocumentSummary summarizeQuonDocument(QuonFormat format, const QuonSource& source, const TransferItemRules& rules,
                                          const QuonReadProgress& progress, const QuonReadOptions& options) {
  const QDateTime modified = source.modified();
  QuonInput input(source, options.inputChunk, true, progress);
  QuonWalker walker(format, QuonWalker::Pass::Summary, input, options, rules, QDir::tempPath());
  walk(input, walker, true);
  QuonDocumentSummary summary = walker.summary();
  summary.size = input.total();
  summary.modified = modified;
  return summary;
}

RestoreRows readQuonDocument(QuonFormat format, const QuonSource& source, const QuonDocumentSummary& summary,
                             const TransferItemRules& rules, ImportMediaFolders& media, qint64 libraryId,
                             const char* changed, const QuonReadProgress& progress, const QuonReadOptions& options,
                             const QuonIdSource& ids) {
  QuonInput input(source, options.inputChunk, false, progress);
  requireUnchanged(source, input, summary, changed);
  const QString documents = documentsOf(media);
  QuonWalker walker(format, QuonWalker::Pass::Rows, input, options, rules, documents);
  walker.prepareRows(summary, media, documents, ids, libraryId);
  walk(input, walker, false);
  walker.finishWork();
  if (!walker.sameCounts(summary)) throw TransferFormatError(changed);
  return walker.takeRows();
}

Json readWholeQuonDocument(const QuonSource& source, const QuonDocumentSummary& summary, const char* changed,
                           const QuonReadOptions& options) {
  QuonInput input(source, options.inputChunk, false, {});
  requireUnchanged(source, input, summary, changed);
  QuonWalker walker(QuonFormat::Transfer, QuonWalker::Pass::Whole, input, options, TransferItemRules(), QDir::tempPath());
  walk(input, walker, false);
  return walker.takeWhole();
}

}  // namespace marrowvane
