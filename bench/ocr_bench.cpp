// Reading text from images: our pipeline beside Tesseract on an English evaluation set of
// our own, rendered with Qt, and the time to open the two models as downloaded and as
// prepared for this machine. Prints figures; needs scripts/bootstrap and a build.
// "ours" cuts pieces that hold whole letters; "before" scores the same pipeline with
// pieces as high as the detection boxes, as it first cut them, in the same run.
//
//   ocr_bench [--kinds a,b,...] [--repeat N] [--downloaded] [--keep FOLDER]
//
// --repeat N    runs every image N times and takes the median time (default 1)
// --downloaded  also scores our pipeline on the models as downloaded, before preparation
// --keep        writes the images, the expected texts and both engines' texts there
//
// Error rates are edits / characters of the expected text, summed over a kind: "with
// spaces" counts every space and line feed after each row is trimmed and its runs of
// blanks made one (NormalizeRows); "without spaces" removes all spaces first.
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "runner/ocr/ocr_pipeline.h"
#include "tests/runner/ocr/ocr_fixtures.h"

using namespace marrowvane::ocr;
namespace fixture = marrowvane::ocr::fixture;

namespace {

// ---------------------------------------------------------------------------------------
// The evaluation set

const QStringList kCorpus{
    "Meeting notes for the quarterly review on Tuesday",
    "Revenue grew by 12 percent compared with last year",
    "Action items: update the budget sheet and send it out",
    "Customer support closed 248 tickets this week",
    "The new release ships with faster search and sync",
    "Please review the attached contract before Friday",
    "Server maintenance starts at 22:00 tonight",
    "Remember to back up your library before upgrading",
    "Questions about invoices go to the finance team",
    "Thank you all for a productive and focused sprint",
    "Save your work often and keep a copy elsewhere",
    "Open the settings page to change the trigger text",
    "Every file keeps its blocks in the order you add them",
    "Photos taken with a phone can be read on the device",
    "The library holds 1,204 files in 36 folders",
    "Call the front desk at 555-0142 for a new badge",
    "Delivery is expected between 9 and 11 in the morning",
    "Water the plants on the balcony twice a week",
    "Bring your own laptop, charger and a notebook",
    "The train to Bristol leaves from platform 4",
    "Lunch is served in the main hall from noon",
    "Quiet hours begin at ten in the evening",
    "Keys are kept in the grey box by the door",
    "The printer on the second floor is out of toner",
    "Your password must have at least twelve characters",
    "Invoice number 2024-0871 is due on 30 June",
    "Fresh bread and coffee every morning",
    "Turn left at the bakery, then walk two blocks",
    "Report any damage to the office manager",
    "A short walk through the park takes ten minutes",
    "Upload speed averaged 48.5 Mbps during the test",
    "Battery level low: connect the charger now",
    "Download complete: 3 files, 14.2 MB in total",
    "The museum is closed on Mondays and holidays",
    "Tickets cost 8 pounds for adults and 4 for children",
    "Join us for the summer fair on Saturday afternoon",
    "Wash hands before handling any food",
    "The quick brown fox jumps over the lazy dog",
    "Pack light jackets, the evenings can be cold",
    "Room 214 is booked for the design workshop",
};

// One string drawn at one baseline. ExpectedRows orders items by where they sit, not by the order
// they were pushed, so moving an item changes the expected text even if the image looks the same.
struct TextItem {
  QString text;
  QPointF origin;  // baseline start
  QFont font;
  QColor ink;
};

// One evaluation image with the text an engine should read from it. Kind groups its scores in the
// printed table. Format and quality are used only when main saves the image.
struct Sample {
  QString kind;
  QString name;
  QImage image;
  QString expected;  // one row per line
  QString format = "JPEG";
  int quality = 95;  // the app hands the service a JPEG of quality 95
  // Empty until main has saved the image. Both engines read the file at this path, never the
  // QImage in memory, so they see the JPEG-compressed pixels.
  std::string path;
};

// Asks for unhinted glyphs, so outlines are not snapped to the pixel grid where the font engine
// honours the preference. This keeps the text shapes closer between sizes.
QFont Font(const QString& family, int pixel_size, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Drops trailing words until |text| fits |width| pixels.
QString Fit(QString text, const QFont& font, qreal width) {
  // Cuts at the last space until the advance fits. A single word wider than |width| is returned
  // whole, because the loop stops once no space is left.
  const QFontMetricsF metrics(font);
  while (metrics.horizontalAdvance(text) > width && text.contains(' ')) text.truncate(text.lastIndexOf(' '));
  return text;
}

// Indexes wrap around the corpus of 40 lines, so Line(45) gives the same line as Line(5). Builders
// can use large indices without bounds checks.
QString Line(int index) { return kCorpus[index % kCorpus.size()]; }

// Items on one baseline (within a pixel) make one row, left to right, joined by a space.
QString ExpectedRows(std::vector<TextItem> items) {
  // Baselines more than a pixel apart are ordered top to bottom; nearer ones left to right. The
  // stable sort keeps the push order between items that compare equal.
  std::stable_sort(items.begin(), items.end(), [](const TextItem& a, const TextItem& b) {
    if (std::abs(a.origin.y() - b.origin.y()) > 1.0) return a.origin.y() < b.origin.y();
    return a.origin.x() < b.origin.x();
  });
  QStringList rows;
  // Starts far from any baseline, so the first item always opens a row. The isEmpty test covers
  // the same case.
  qreal row_y = -1e9;
  for (const TextItem& item : items) {
    // Compares against the baseline of the row's first item, not the latest one. For example, the
    // screenshot label at (24,110) and the line at (300,110) become the single row "Inbox <line>".
    if (std::abs(item.origin.y() - row_y) > 1.0 || rows.isEmpty()) {
      rows << item.text;
      row_y = item.origin.y();
    } else {
      rows.back() += ' ' + item.text;
    }
  }
  // Same-baseline items were joined by one space and rows are joined by line feeds. This gives the
  // "one row per line" form that the error counts compare against.
  return rows.join('\n');
}

// Each item sets its own font and pen before drawing at its baseline origin. The drawing order
// only affects overlaps, never the expected text.
void Draw(QPainter& painter, const std::vector<TextItem>& items) {
  for (const TextItem& item : items) {
    painter.setFont(item.font);
    painter.setPen(item.ink);
    painter.drawText(item.origin, item.text);
  }
}

// Lines of a paragraph, each fitted to |width|, baselines |step| apart from |top|.
std::vector<TextItem> Paragraph(int first, int count, QPointF top, qreal width, const QFont& font, qreal step,
                                QColor ink = QColor(25, 25, 25)) {
  // Line i is Line(first + i), fitted to |width|, on baseline top.y + i * step. For the left
  // column of TwoColumns(0), first is 0, count is 12 and step is 34, so the baselines run from 70
  // to 444.
  std::vector<TextItem> items;
  for (int i = 0; i < count; ++i)
    items.push_back({Fit(Line(first + i), font, width), top + QPointF(0, i * step), font, ink});
  return items;
}

// Fills the background, then runs decorate before the text, so bands, boxes and rules lie under
// the ink. The expected text comes from the items alone, so anything decorate draws is not
// expected. The name is kind_variant, such as "form_2", and becomes the file name.
Sample Scene(const QString& kind, int variant, QSize size, QColor background, const std::vector<TextItem>& items,
             const std::function<void(QPainter&)>& decorate = {}) {
  QImage image(size, QImage::Format_RGB888);
  image.fill(background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (decorate) decorate(painter);
  Draw(painter, items);
  painter.end();
  Sample sample;
  sample.kind = kind;
  sample.name = QString("%1_%2").arg(kind).arg(variant);
  sample.image = image;
  sample.expected = ExpectedRows(items);
  return sample;
}

// A window-like 1280x720 layout whose fonts grow by one pixel per variant (13 to 15 px). The title
// is light ink on a dark bar.
Sample Screenshot(int v) {
  const QFont ui = Font("DejaVu Sans", 13 + v);
  const QFont title = Font("DejaVu Sans", 14 + v, true);
  std::vector<TextItem> items;
  items.push_back({QString("Marrowvane - Notes %1").arg(v + 1), {16, 22}, title, QColor(240, 240, 240)});
  const QStringList menu{"File", "Edit", "View", "Window", "Help"};
  qreal x = 16;
  for (const QString& entry : menu) {
    items.push_back({entry, {x, 56}, ui, QColor(30, 30, 30)});
    // Menu entries share baseline 56 and are spaced by their advance plus 34 px, so they form one
    // expected row: "File Edit View Window Help".
    x += QFontMetricsF(ui).horizontalAdvance(entry) + 34;
  }
  const QStringList sidebar{"Inbox", "Drafts", "Archive", "Shared", "Trash"};
  for (int i = 0; i < 9; ++i) {
    const qreal y = 110 + i * 38.0;
    // Only the first five of the nine rows get a sidebar label. Those rows read "label line"; the
    // last four hold the line alone.
    if (i < sidebar.size()) items.push_back({sidebar[i], {24, y}, ui, QColor(40, 40, 40)});
    items.push_back({Fit(Line(v * 9 + i), ui, 880), {300, y}, ui, QColor(20, 20, 20)});
  }
  items.push_back({QString("Saved %1 minutes ago").arg(v + 2), {300, 690}, ui, QColor(60, 60, 60)});
  // These are the title bar, menu bar, sidebar and status strip. The status text at baseline 690
  // sits inside the strip that starts at 660.
  return Scene("screenshot", v, {1280, 720}, Qt::white, items, [](QPainter& p) {
    p.fillRect(0, 0, 1280, 34, QColor(45, 50, 60));
    p.fillRect(0, 34, 1280, 34, QColor(236, 236, 236));
    p.fillRect(0, 68, 260, 652, QColor(244, 245, 247));
    p.fillRect(260, 660, 1020, 60, QColor(240, 240, 240));
  });
}

// Labels and values share a baseline, so each pair is one expected row, such as "Full name: Jane
// Walker 1". The value ink is dark blue, in a different font from the label.
Sample Form(int v) {
  const QFont label = Font("DejaVu Sans", 16 + v, true);
  const QFont value = Font("DejaVu Serif", 17 + v);
  const QStringList labels{"Full name:", "Date of birth:", "Address:", "City:", "Phone:", "Email:", "Signed on:"};
  const QStringList values{QString("Jane Walker %1").arg(v + 1), "12/03/1985", QString("%1 Station Road").arg(14 + v),
                           "Cambridge",  "01223 555 0199",      "jane.walker@example.org", "4 April 2024"};
  std::vector<TextItem> items;
  items.push_back({"Membership Application", {60, 80}, Font("DejaVu Sans", 28 + 2 * v, true), QColor(20, 20, 20)});
  for (int i = 0; i < labels.size(); ++i) {
    const qreal y = 170 + i * 70.0;
    items.push_back({labels[i], {60, y}, label, QColor(30, 30, 30)});
    items.push_back({values[i], {330, y}, value, QColor(10, 30, 90)});
  }
  return Scene("form", v, {900, 720}, Qt::white, items, [&](QPainter& p) {
    p.setPen(QPen(QColor(150, 150, 150), 1.5));
    // Box top is the baseline - 28 - v and its height is 42 + v. For v = 0, row 0 spans 142 to 184
    // around baseline 170, so the box outline runs close to the value text.
    for (int i = 0; i < labels.size(); ++i) p.drawRect(QRectF(320, 170 + i * 70.0 - 28 - v, 520, 42 + v));
  });
}

// A narrow receipt in a monospaced font. Amounts are right-aligned to x = 440 by subtracting their
// advance, so each goods name and its amount share a row.
Sample Receipt(int v) {
  const QFont mono = Font("DejaVu Sans Mono", 17 + v);
  const QFont head = Font("DejaVu Sans Mono", 24 + v, true);
  const QFontMetricsF m(mono);
  const QStringList goods{"Coffee beans", "Oat milk", "Sourdough loaf", "Apples 1kg", "Dark chocolate",
                          "Olive oil",    "Tea bags", "Free range eggs"};
  std::vector<TextItem> items;
  items.push_back({QString("CORNER MARKET %1").arg(v + 1), {60, 60}, head, QColor(20, 20, 20)});
  items.push_back({QString("14 High Street, Leeds"), {60, 100}, mono, QColor(20, 20, 20)});
  int cents = 0;
  const qreal right = 440;
  for (int i = 0; i < 6; ++i) {
    // Gives a price of 120 to 819 cents. For v = 0 and i = 0: (1 * 97 * 3) % 700 = 291, and 120 +
    // 291 = 411, shown as "4.11".
    const int price = 120 + ((i + 1) * 97 * (v + 3)) % 700;
    cents += price;
    // Pads the cents to two digits, so 405 becomes "4.05" rather than "4.5".
    const QString amount = QString("%1.%2").arg(price / 100).arg(price % 100, 2, 10, QChar('0'));
    const qreal y = 160 + i * 34.0;
    // The variant shifts where the goods list starts, modulo its eight entries.
    items.push_back({goods[(i + v) % goods.size()], {40, y}, mono, QColor(20, 20, 20)});
    items.push_back({amount, {right - m.horizontalAdvance(amount), y}, mono, QColor(20, 20, 20)});
  }
  // The total is the sum of the six printed prices, formatted the same way, so it always matches
  // the lines above it.
  const QString total = QString("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QChar('0'));
  items.push_back({"TOTAL", {40, 390}, head, QColor(10, 10, 10)});
  items.push_back({total, {right - QFontMetricsF(head).horizontalAdvance(total), 390}, head, QColor(10, 10, 10)});
  items.push_back({QString("Card payment 0%1/05/2024").arg(v + 3), {40, 440}, mono, QColor(30, 30, 30)});
  items.push_back({"Thank you for shopping", {40, 480}, mono, QColor(30, 30, 30)});
  // The dashed rules at y 125 and 355 set the header and the total apart. They are not text, and
  // the background is off-white.
  return Scene("receipt", v, {480, 540}, QColor(246, 243, 234), items, [](QPainter& p) {
    p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    p.drawLine(40, 125, 440, 125);
    p.drawLine(40, 355, 440, 355);
  });
}

// Three lines of 104, 64 and 48 px, each shrunk by 4 px per variant; only the first is bold. The
// baselines step by 1.6 times the unshrunk size: 170, 336.4, 438.8. v indexes three-entry arrays,
// so it must be 0 to 2.
Sample Poster(int v) {
  const QColor backgrounds[] = {QColor(250, 214, 80), QColor(236, 236, 228), QColor(190, 225, 245)};
  const QStringList heads[] = {{"SUMMER FAIR", "Saturday 14 July", "Music, food and games"},
                               {"OPEN DAY", "Visit the workshop", "Doors open at 10"},
                               {"BIKE SALE", "Up to 40% off", "This weekend only"}};
  std::vector<TextItem> items;
  const int sizes[] = {104, 64, 48};
  qreal y = 170;
  for (int i = 0; i < 3; ++i) {
    const QFont font = Font("DejaVu Sans", sizes[i] - 4 * v, i == 0);
    items.push_back({heads[v][i], {70, y}, font, QColor(20, 20, 20)});
    y += sizes[i] * 1.6;
  }
  // There is no decorate: the whole image takes the variant's background colour.
  return Scene("poster", v, {1400, 560}, backgrounds[v], items);
}

// Both columns share their baselines, so ExpectedRows joins left line i and right line i into one
// row. The expected text reads across the page, not down each column. The left column takes corpus
// lines v*5 to v*5+11 and the right column the next twelve.
Sample TwoColumns(int v) {
  const QFont font = Font(v == 1 ? "DejaVu Serif" : "DejaVu Sans", 16 + v);
  std::vector<TextItem> items;
  auto left = Paragraph(v * 5, 12, {50, 70}, 520, font, 34 + v);
  auto right = Paragraph(v * 5 + 12, 12, {680, 70}, 520, font, 34 + v);
  items.insert(items.end(), left.begin(), left.end());
  items.insert(items.end(), right.begin(), right.end());
  return Scene("two_columns", v, {1280, 520}, Qt::white, items);
}

Sample Colour(int v) {
  struct Pair {
    QColor background, ink;
  };
  const Pair pairs[3][3] = {
      {{QColor(20, 40, 110), QColor(255, 255, 255)}, {QColor(255, 248, 200), QColor(170, 20, 20)},
       {QColor(255, 255, 255), QColor(0, 120, 60)}},
      {{QColor(230, 230, 230), QColor(30, 70, 200)}, {QColor(40, 40, 40), QColor(250, 210, 60)},
       {QColor(255, 230, 240), QColor(120, 20, 110)}},
      {{QColor(0, 110, 110), QColor(255, 255, 255)}, {QColor(255, 255, 255), QColor(220, 80, 0)},
       {QColor(210, 240, 210), QColor(20, 90, 20)}},
  };
  std::vector<TextItem> items;
  const QFont font = Font("DejaVu Sans", 22 + 2 * v, v == 2);
  for (int band = 0; band < 3; ++band)
    for (int i = 0; i < 2; ++i)
      items.push_back({Fit(Line(v * 6 + band * 2 + i + 20), font, 900), {40, 60 + band * 180.0 + i * 60.0}, font,
                       pairs[v][band].ink});
  // The lambda holds pairs by reference. It is safe here only because Scene calls it before
  // returning, while the local array still exists.
  return Scene("colour", v, {1000, 540}, Qt::white, items, [&](QPainter& p) {
    for (int band = 0; band < 3; ++band) p.fillRect(0, band * 180, 1000, 180, pairs[v][band].background);
  });
}

// One line per entry of |sizes|, alternating sans and serif. y grows by 1.5 times the size before
// each line, so every baseline clears the previous line. For text_40-104px with v = 2, the sizes
// 88 and 104 give baselines 152 and 308 and a height of int(308 + 83.2 + 20) = 411. |sizes| must
// not be empty.
Sample Sizes(const QString& kind, int v, const std::vector<int>& sizes, int width) {
  std::vector<TextItem> items;
  qreal y = 20;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const QFont font = Font(i % 2 ? "DejaVu Serif" : "DejaVu Sans", sizes[i]);
    y += sizes[i] * 1.5;
    items.push_back({Fit(Line(v * 7 + static_cast<int>(i) * 3 + 5), font, width - 80), {40, y}, font,
                     QColor(20, 20, 20)});
  }
  return Scene(kind, v, {width, static_cast<int>(y + sizes.back() * 0.8 + 20)}, Qt::white, items);
}

// The text is drawn upright and then turned, while the expected text still comes from the upright
// items. transformed() returns an image sized to the rotated bounds, so the result is larger than
// 1000x420.
Sample Rotated(int v) {
  const qreal angles[] = {1.5, -2.0, 3.0};
  const QFont font = Font("DejaVu Sans", 19 + v);
  Sample sample = Scene("rotated", v, {1000, 420}, Qt::white, Paragraph(v * 4 + 8, 8, {60, 60}, 860, font, 42));
  // Angles are in degrees. In Qt's y-down coordinates a positive angle turns clockwise on screen.
  QImage turned = sample.image.transformed(QTransform().rotate(angles[v]), Qt::SmoothTransformation);
  // Painting onto a fresh RGB888 canvas brings the image back to a format with no alpha before it
  // is saved.
  QImage framed(turned.size(), QImage::Format_RGB888);
  framed.fill(Qt::white);
  QPainter p(&framed);
  p.drawImage(0, 0, turned);  // the corners the rotation opened stay white
  p.end();
  sample.image = framed;
  return sample;
}

// A separable Gaussian blur of the given radius (sigma = radius / 2).
QImage Blur(const QImage& source, double radius) {
  // The half-width is the radius rounded up. Radius 3 gives 7 taps with sigma 1.5.
  const int r = static_cast<int>(std::ceil(radius));
  std::vector<double> kernel(2 * r + 1);
  const double sigma = radius / 2.0;
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += kernel[i + r] = std::exp(-(i * i) / (2 * sigma * sigma));
  // Dividing by the sum makes the weights add up to 1, so flat areas keep their brightness.
  for (double& k : kernel) k /= sum;
  // Pass 0 reads a and writes b across rows; pass 1 reads b and writes a down columns, so a holds
  // the result. b starts as a shared copy of a, and its first scanLine call detaches it.
  QImage a = source.convertToFormat(QImage::Format_RGB888), b = a;
  for (int pass = 0; pass < 2; ++pass) {
    const QImage& from = pass == 0 ? a : b;
    QImage& to = pass == 0 ? b : a;
    for (int y = 0; y < from.height(); ++y)
      for (int x = 0; x < from.width(); ++x)
        for (int c = 0; c < 3; ++c) {
          double value = 0;
          for (int i = -r; i <= r; ++i) {
            // Taps beyond the border repeat the edge pixel rather than reading outside the row.
            const int xx = pass == 0 ? std::clamp(x + i, 0, from.width() - 1) : x;
            const int yy = pass == 1 ? std::clamp(y + i, 0, from.height() - 1) : y;
            // RGB888 stores three bytes per pixel, and constScanLine accounts for any row padding.
            value += kernel[i + r] * from.constScanLine(yy)[xx * 3 + c];
          }
          // Because the weights sum to 1, the rounded mean of 0–255 channel values stays in 0 to
          // 255.
          to.scanLine(y)[x * 3 + c] = static_cast<uchar>(std::lround(value));
        }
  }
  return a;
}

// Blur radii of 2, 3 and 4 px. The expected text is that of the sharp image.
Sample Blurred(int v) {
  const double radii[] = {2.0, 3.0, 4.0};
  const QFont font = Font("DejaVu Sans", 17 + v);
  Sample sample = Scene("blurred", v, {1000, 400}, Qt::white, Paragraph(v * 4 + 14, 8, {50, 50}, 880, font, 42));
  sample.image = Blur(sample.image, radii[v]);
  return sample;
}

// The image itself is clean; only the JPEG quality (40, 25 or 15) that main uses to save it
// differs.
Sample LowJpeg(int v) {
  const int qualities[] = {40, 25, 15};
  const QFont font = Font(v == 1 ? "DejaVu Serif" : "DejaVu Sans", 16 + v);
  Sample sample = Scene("jpeg", v, {1000, 400}, QColor(250, 250, 250), Paragraph(v * 4 + 26, 8, {50, 50}, 880, font, 40));
  sample.quality = qualities[v];
  return sample;
}

// Twelve builders times three variants gives 36 samples. Every builder indexes three-entry arrays
// by v, so more variants would need longer arrays.
std::vector<Sample> EvaluationSet() {
  std::vector<Sample> set;
  for (int v = 0; v < 3; ++v) {
    set.push_back(Screenshot(v));
    set.push_back(Form(v));
    set.push_back(Receipt(v));
    set.push_back(Poster(v));
    set.push_back(TwoColumns(v));
    set.push_back(Colour(v));
    set.push_back(Sizes("text_12-16px", v, {12, 13, 14, 15, 16, 12, 14, 16}, 900));
    set.push_back(Sizes("text_20-32px", v, {20, 24, 28, 32, 22, 26}, 1100));
    set.push_back(Sizes("text_40-104px", v, v == 0 ? std::vector<int>{40, 48, 56} : v == 1 ? std::vector<int>{64, 72} : std::vector<int>{88, 104}, 1600));
    set.push_back(Rotated(v));
    set.push_back(Blurred(v));
    set.push_back(LowJpeg(v));
  }
  // The stable sort groups samples by kind while keeping variant order within each kind.
  // set.front(), which main uses for warming up, is the first sample of the alphabetically first
  // kind that was kept.
  std::stable_sort(set.begin(), set.end(), [](const Sample& a, const Sample& b) { return a.kind < b.kind; });
  return set;
}

// ---------------------------------------------------------------------------------------
// Running the engines

struct Reading {
  QString text;
  double seconds = 0;
  OcrTimings stages;
  // Empty means the engine succeeded.
  std::string failure;
};

// Works on its own sorted copy; an even count averages the two middle values, so {1,4,2,3} gives
// 2.5. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The time comes from the pipeline's own stage total, not from a clock around the call. A thrown
// exception leaves the text empty and keeps the message.
Reading RunOurs(const Sample& sample, const OcrSetup& setup) {
  Reading reading;
  try {
    reading.text = QString::fromStdString(RunOcrPipeline(sample.path, setup, &reading.stages));
  } catch (const std::exception& e) {
    reading.failure = e.what();
  }
  reading.seconds = reading.stages.total;
  return reading;
}

// As a separate process per image, as a user would run it.
Reading RunTesseract(const Sample& sample) {
  Reading reading;
  QProcess process;
  QElapsedTimer timer;
  timer.start();
  process.start("tesseract", {QString::fromStdString(sample.path), "stdout", "--psm", "6"});
  // Allows 10 s to start and 10 min to finish. On a timeout the process is killed and reaped
  // before the reading is returned.
  if (!process.waitForStarted(10000) || !process.waitForFinished(600000)) {
    reading.failure = process.errorString().toStdString();
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    reading.failure = QString::fromUtf8(process.readAllStandardError()).trimmed().toStdString();
  }
  reading.seconds = timer.nsecsElapsed() / 1e9;
  // Any output is read even after a failure, so the sample is still scored against what Tesseract
  // printed.
  reading.text = QString::fromUtf8(process.readAllStandardOutput());
  return reading;
}

// Sums edits and lengths over samples, so a kind's rate weights each image by its length. For
// example, 2 edits in 50 characters plus 8 in 150 gives 10 in 200. seconds gets one median time
// per sample.
struct Tally {
  fixture::CharacterErrors with, without;
  std::vector<double> seconds;
  int failures = 0;
  void Add(const Sample& sample, const Reading& reading, const std::vector<double>& times) {
    const auto a = fixture::CountErrors(sample.expected, reading.text);
    const auto b = fixture::CountErrorsWithoutSpaces(sample.expected, reading.text);
    with.edits += a.edits;
    with.length += a.length;
    without.edits += b.edits;
    without.length += b.length;
    seconds.insert(seconds.end(), times.begin(), times.end());
    if (!reading.failure.empty()) ++failures;
  }
};

struct Options {
  QStringList kinds;
  int repeat = 1;
  bool downloaded = false;
  QString keep;
};

// Starts at 1 to skip the program name. An unknown argument, or a value option given last with
// nothing after it, returns nullopt and leads to the usage message.
std::optional<Options> ParseOptions(const QStringList& args) {
  Options options;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--kinds" && has_value) {
      options.kinds = args[++i].split(',', Qt::SkipEmptyParts);
    } else if (a == "--repeat" && has_value) {
      // toInt yields 0 for text that is not a number, so anything below 1 becomes 1.
      options.repeat = std::max(1, args[++i].toInt());
    } else if (a == "--downloaded") {
      options.downloaded = true;
    } else if (a == "--keep" && has_value) {
      options.keep = args[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Timings depend on what else runs on the machine: print its load beside them.
QString LoadAverage() {
  // The first three fields of /proc/loadavg are the 1, 5 and 15 minute load averages. Without the
  // file, "unknown" is printed.
  QFile file("/proc/loadavg");
  if (!file.open(QIODevice::ReadOnly)) return "unknown";
  return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// Writes UTF-8. A file that cannot be opened is skipped without a message.
void Keep(const QString& folder, const QString& name, const QString& text) {
  QFile file(folder + "/" + name);
  if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
}

// Opens both models |rounds| times from each folder in turn, so that the load on the
// machine falls on both alike; returns the seconds for the pair, per folder.
std::vector<std::vector<double>> OpenTimes(
    const std::shared_ptr<const OcrEnvironment>& runtime,
    const std::vector<std::pair<std::filesystem::path, std::pair<std::string, std::string>>>& folders, int rounds) {
  // Round -1 opens every pair but records nothing, so each folder ends up with exactly |rounds|
  // times. Within a round the folders alternate in the order given.
  std::vector<std::vector<double>> times(folders.size());
  for (int round = -1; round < rounds; ++round)  // round -1 warms the runtime up
    for (size_t f = 0; f < folders.size(); ++f) {
      QElapsedTimer timer;
      timer.start();
      const ModelSession detector = CreateModelSession(runtime, folders[f].first, folders[f].second.first);
      const ModelSession recognizer = CreateModelSession(runtime, folders[f].first, folders[f].second.second);
      // The time is taken while both sessions are still alive, so closing them is not counted.
      if (round >= 0) times[f].push_back(timer.nsecsElapsed() / 1e9);
    }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform unless one is set, so fonts and painting work without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // Line buffering flushes each printed line, so progress shows even when stdout is redirected.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they come, also into a file
  const auto parsed = ParseOptions(app.arguments());
  if (!parsed) {
    std::fprintf(stderr, "usage: ocr_bench [--kinds a,b,...] [--repeat N] [--downloaded] [--keep FOLDER]\n");
    return 2;
  }
  const Options& options = *parsed;

  // The directory above the running binary, joined with "out", holds the runtime library and the
  // prepared models.
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "out";
  const std::filesystem::path prepared = program / "ocr_models";
  const std::filesystem::path downloads = OCR_DOWNLOADS;
  const std::shared_ptr<const OcrEnvironment> runtime = OcrEnvironment::Create(program / "libonnxruntime.so.1");
  // Without the runtime nothing can be scored, so the benchmark stops before any image is made.
  if (!runtime->ok()) {
    std::fprintf(stderr, "ocr_bench: %s\n", runtime->error().c_str());
    return 1;
  }

  std::printf("Load average at the start: %s (%d processors)\n\n", qPrintable(LoadAverage()),
              QThread::idealThreadCount());
  // 21 rounds, so the median is the 11th fastest time.
  constexpr int kOpenRounds = 21;
  std::printf("Opening both models, %d rounds taken in turn: median (fastest)\n", kOpenRounds);
  try {
    const auto open = OpenTimes(runtime,
                                {{downloads, {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx"}},
                                 {prepared, {"PP-OCRv6_det_small.onnx", "PP-OCRv6_rec_small.onnx"}}},
                                kOpenRounds);
    // open[0] is the downloaded folder and open[1] the prepared one, in the order they were
    // passed.
    const double before = Median(open[0]), after = Median(open[1]);
    const double fastest_before = *std::min_element(open[0].begin(), open[0].end());
    const double fastest_after = *std::min_element(open[1].begin(), open[1].end());
    std::printf("  as downloaded  %7.1f ms (%.1f)\n", before * 1e3, fastest_before * 1e3);
    // Prepared as a share of downloaded: 40 ms against 80 ms prints 50%.
    std::printf("  as prepared    %7.1f ms (%.1f)  %.0f%% (%.0f%%) of downloaded\n\n", after * 1e3, fastest_after * 1e3,
                after / before * 100, fastest_after / fastest_before * 100);
  } catch (const std::exception& e) {
    std::printf("  failed: %s\n\n", e.what());
  }

  QTemporaryDir work;
  // With --keep the images stay in that folder; otherwise they go to a temporary folder that is
  // removed when main returns.
  const QString images = options.keep.isEmpty() ? work.path() : options.keep;
  QDir().mkpath(images);
  std::vector<Sample> set;
  for (Sample& sample : EvaluationSet()) {
    // Kinds match exactly, so names such as "text_12-16px" must be given in full.
    if (!options.kinds.isEmpty() && !options.kinds.contains(sample.kind)) continue;
    const QString path = images + "/" + sample.name + ".jpg";
    // A sample that cannot be written ends the run with status 1.
    if (!sample.image.save(path, qPrintable(sample.format), sample.quality)) {
      std::fprintf(stderr, "ocr_bench: could not write %s\n", qPrintable(path));
      return 1;
    }
    sample.path = path.toStdString();
    if (!options.keep.isEmpty()) Keep(images, sample.name + ".expected.txt", sample.expected);
    set.push_back(std::move(sample));
  }
  // Status 2 means the --kinds filter matched nothing.
  if (set.empty()) {
    std::fprintf(stderr, "ocr_bench: no image of those kinds\n");
    return 2;
  }

  // The program writes its diagnostic files on every request; so does the benchmark.
  QTemporaryDir diagnostics;
  // One engine under test. kinds holds a tally per kind, sorted by name. The three stage lists get
  // an entry for every repeat of every sample.
  struct Engine {
    Engine(std::string name, std::function<Reading(const Sample&)> run) : name(std::move(name)), run(std::move(run)) {}
    std::string name;
    std::function<Reading(const Sample&)> run;
    std::map<QString, Tally> kinds;
    Tally all;
    std::vector<double> sessions, detection, recognition;
  };
  // Our pipeline uses the prepared models and writes diagnostics into a temporary folder.
  const OcrSetup ours{runtime, {prepared, diagnostics.path().toStdString()}};
  std::vector<Engine> engines;
  engines.emplace_back("ours", [&](const Sample& s) { return RunOurs(s, ours); });
  // The same models and runtime as ours; only PieceGeometry::kDetectionBoxes changes.
  const OcrSetup before{runtime, ours.folders, PieceGeometry::kDetectionBoxes};
  // These lambdas hold ours and before by reference; both stay alive until main returns.
  engines.emplace_back("before (box-high pieces)", [&](const Sample& s) { return RunOurs(s, before); });
  if (options.downloaded) {
    // The downloads folder lacks the names the pipeline opens: link them for the run.
    const std::filesystem::path linked = std::filesystem::path(work.path().toStdString()) / "downloaded";
    // The links go into the fresh temporary folder, so none exists beforehand.
    std::filesystem::create_directories(linked);
    std::filesystem::create_symlink(downloads / "ch_PP-OCRv4_det_infer.onnx", linked / "PP-OCRv6_det_small.onnx");
    std::filesystem::create_symlink(downloads / "ch_PP-OCRv4_rec_infer.onnx", linked / "PP-OCRv6_rec_small.onnx");
    std::filesystem::create_symlink(prepared / "ppocrv6_dict.txt", linked / "ppocrv6_dict.txt");
    // linked is held by value, since the local path ends with this block.
    engines.emplace_back("ours (downloaded models)", [&, linked](const Sample& s) {
      return RunOurs(s, OcrSetup{runtime, {linked, diagnostics.path().toStdString()}});
    });
  }
  // The engines' order here sets the order of the table's columns.
  engines.emplace_back("tesseract", RunTesseract);

  // A first run of each warms the caches; it is not counted.
  for (Engine& engine : engines) engine.run(set.front());

  // Progress goes to stderr so the figures on stdout stay a plain table.
  for (size_t index = 0; index < set.size(); ++index) {
    const Sample& sample = set[index];
    std::fprintf(stderr, "[%zu/%zu] %s\n", index + 1, set.size(), qPrintable(sample.name));
    for (Engine& engine : engines) {
      std::vector<double> times;
      Reading first;
      // Only the first reading's text is scored; the time is the median over all repeats.
      for (int r = 0; r < options.repeat; ++r) {
        Reading reading = engine.run(sample);
        times.push_back(reading.seconds);
        if (r == 0) first = std::move(reading);
        engine.sessions.push_back(reading.stages.sessions);
        engine.detection.push_back(reading.stages.detection);
        engine.recognition.push_back(reading.stages.recognition);
      }
      if (!first.failure.empty())
        std::fprintf(stderr, "ocr_bench: %s failed on %s: %s\n", engine.name.c_str(), qPrintable(sample.name),
                     first.failure.c_str());
      // Each sample adds one entry to its kind and one to "all", so "all" covers every image once.
      engine.kinds[sample.kind].Add(sample, first, {Median(times)});
      engine.all.Add(sample, first, {Median(times)});
      if (!options.keep.isEmpty()) {
        // The tag is the engine name's first word: "ours", "before" or "tesseract". Both our
        // pipelines start with "ours", so the downloaded one is renamed to keep it from
        // overwriting the other's file.
        QString tag = QString::fromStdString(engine.name).section(' ', 0, 0);
        if (engine.name.find("downloaded") != std::string::npos) tag = "downloaded";
        Keep(images, sample.name + "." + tag + ".txt", first.text);
      }
    }
  }

  std::printf("Character error rate (%%) with and without spaces, and median seconds per image\n");
  std::printf("%-16s %6s %6s", "kind", "images", "chars");
  for (const Engine& engine : engines)
    std::printf(" | %-26s", (engine.name.size() > 26 ? engine.name.substr(0, 26) : engine.name).c_str());
  std::printf("\n%-16s %6s %6s", "", "", "");
  for (size_t i = 0; i < engines.size(); ++i) std::printf(" | %7s %8s %8s ", "spaces", "no spaces", "s/image");
  std::printf("\n");
  // The image count is the number of times in the first engine's tally, one per sample. "!" marks
  // a kind in which some request failed.
  const auto row = [&](const QString& name, const std::function<const Tally&(const Engine&)>& pick) {
    const Tally& first = pick(engines.front());
    std::printf("%-16s %6zu %6d", qPrintable(name), first.seconds.size(), first.with.length);
    for (const Engine& engine : engines) {
      const Tally& t = pick(engine);
      std::printf(" | %7.1f %8.1f %8.2f%s", t.with.rate() * 100, t.without.rate() * 100, Median(t.seconds),
                  t.failures ? "!" : " ");
    }
    std::printf("\n");
  };
  // Every engine scored every sample, so at() finds each kind the first engine has. Rows come out
  // in alphabetical order of kind.
  for (const auto& [kind, tally] : engines.front().kinds)
    row(kind, [kind = kind](const Engine& e) -> const Tally& { return e.kinds.at(kind); });
  row("all", [](const Engine& e) -> const Tally& { return e.all; });

  std::printf("\nEdits over all images (with spaces / without): ");
  for (const Engine& engine : engines)
    std::printf(" %s %d / %d;", engine.name.c_str(), engine.all.with.edits, engine.all.without.edits);
  // Stage times are printed for the first engine only, as medians over every repeat of every
  // sample.
  std::printf("\nOur stages, median ms per request: opening both models %.0f, detection runs %.0f, recognition runs %.0f\n",
              Median(engines.front().sessions) * 1e3, Median(engines.front().detection) * 1e3,
              Median(engines.front().recognition) * 1e3);
  std::printf("(\"!\": a request of that kind failed; see above.) Load average at the end: %s\n",
              qPrintable(LoadAverage()));
  return 0;
}
