// The website page as text and files: escaping, names, the embedded data, the media
// list and the saved folders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/core/store/plovex_database.h"
#include "app/exchange/website/website_builder.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using nlohmann::ordered_json;
using test::Q;
using test::ReadAll;
using test::S;
using test::WriteAll;

TEST(WebsiteNames, EscapesTheFiveMarkupCharacters) {
  // Every one of the five characters maps to its entity, the apostrophe to a numeric one. The
  // second case shows that an existing entity is escaped again rather than kept. The third shows
  // that accented and non-Latin letters pass through untouched.
  EXPECT_EQ(S(websiteEscapeHtml(Q("a&b<c>\"d'e"))), "a&amp;b&lt;c&gt;&quot;d&#39;e");
  EXPECT_EQ(S(websiteEscapeHtml(Q("&amp;"))), "&amp;amp;");
  EXPECT_EQ(S(websiteEscapeHtml(Q("Café ünd 日本"))), "Café ünd 日本");
}

TEST(WebsiteNames, SafeNames) {
  // Each forbidden path character becomes one underscore, so nine characters in give nine
  // underscores out. Runs of whitespace, tabs and newlines included, collapse to one space and the
  // ends are trimmed. A name that ends up empty takes the fixed library fallback name.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b:c?", "a_b_c_"},
      {"  My   Recipes\t\n2 ", "My Recipes 2"},
      {"<>:\"/\\|?*", "_________"},
      {"   ", "QUON-Library"},
      {"", "QUON-Library"},
      {"Café", "Café"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(S(websiteSafeName(Q(text))), expected) << text;
  // The file name is the cleaned name plus the -Website.html suffix, so the same characters are
  // replaced here.
  EXPECT_EQ(S(websiteFileName(Q("a/b:c?"))), "a_b_c_-Website.html");
}

TEST(WebsiteNames, MediaNamesCountAndKeepTheRealEnding) {
  struct Case {
    const char* path;
    const char* type;
    int index;
    const char* expected;
  };
  // The index is zero-padded to four digits and simply widens past 9999, as 12345 shows. A
  // matching .mp3 or .mp4 ending is lower-cased and kept alone. Any other ending, such as .wav or
  // .mov, stays and the type's ending is appended. A forbidden character becomes an underscore,
  // while spaces stay. A path with no file part takes the fallback name.
  const Case cases[] = {
      {"/docs/quon_audio/song.wav", "audio", 1, "0001_song.wav.mp3"},
      {"C:\\Users\\me\\quon_videos\\clip.MP4", "video", 2, "0002_clip.mp4"},
      {"/m/a b?.mp3", "audio", 12, "0012_a b_.mp3"},
      {"/m/film.mov", "video", 100, "0100_film.mov.mp4"},
      {"/m/", "audio", 3, "0003_QUON-Library.mp3"},
      {"/m/x.mp3", "audio", 12345, "12345_x.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(websiteMediaName(Q(c.path), Q(c.type), c.index)), c.expected) << c.path;
}

TEST(WebsiteNames, ImageMimeTypesByEnding) {
  // Matching ignores case (JPG, BMP), and jpg and jpeg both give JPEG. An unknown ending, or none
  // at all, gives PNG.
  const std::pair<const char*, const char*> cases[] = {
      {"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.gif", "image/gif"}, {"a.webp", "image/webp"},
      {"a.BMP", "image/bmp"},  {"a.png", "image/png"},   {"quon_1_2.png", "image/png"}, {"noending", "image/png"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(S(websiteMimeType(Q(path))), expected) << path;
}

class WebsitePageTest : public ::testing::Test {
 protected:
  // Every path below is built inside this folder, so a failed temporary folder stops the case at
  // once.
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  // Writes the bytes under the temporary folder and returns the full path, ready to use as a
  // block's source.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    WriteAll(path, bytes);
    return path;
  }
  // Only the name, the two folder levels and the blocks are set; every other field keeps its
  // default.
  static SavedText item(const char* name, const char* folder1, const char* folder2, QList<QuonContentBlock> blocks) {
    return SavedText(SavedText::Fields{.name = Q(name), .folder = Q(folder1), .folder2 = Q(folder2), .blocks = blocks});
  }
  // The JSON after "const <name> = " up to its line's ";".
  static ordered_json scriptValue(const QByteArray& html, const char* name) {
    const QByteArray start = QByteArray("const ") + name + " = ";
    const qsizetype from = html.indexOf(start);
    EXPECT_GE(from, 0) << name;
    // JSON strings cannot hold a raw newline. So the first semicolon-newline after the declaration
    // ends the value, even when a string inside holds semicolons.
    const qsizetype to = html.indexOf(";\n", from);
    const QByteArray json = html.mid(from + start.size(), to - from - start.size());
    return ordered_json::parse(json.begin(), json.end());
  }

  QTemporaryDir folder;
  Library library{1, Q("My Site"), Q("quonlib_1_00000001_00000002")};
};

TEST_F(WebsitePageTest, DataHoldsSortedFilesAndTheirBlocks) {
  const QString png = file("quon_images/pic.png", "PNGBYTES");
  const QString jpg = file("quon_images/photo.JPG", "JPGBYTES");
  const QString pdf = file("quon_pdfs/doc.pdf", "%PDF-1.4 bytes");
  const QString song = file("quon_audio/my song.wav", "RIFF");
  const QString clip = file("quon_videos/clip.MP4", "MP4");
  const QString voice = file("quon_audio/voice.mp3", "ID3");
  // One page mixes every block type with missing and empty sources, blank and whitespace-only
  // folders, and mixed-case names. Sorting, fallbacks and omissions are all checked against it.
  const QList<SavedText> files = {
      item("zeta", "", "", {QuonContentBlock::videoBlock(clip)}),
      item("Beta", "work", "", {QuonContentBlock::audioBlock(voice)}),
      item("alpha", "Work", "2024",
           {QuonContentBlock::textBlock(Q("Hello\nthere")), QuonContentBlock::imageBlock(png),
            QuonContentBlock::imageBlock(folder.filePath("missing.png")), QuonContentBlock::imageBlock(""),
            QuonContentBlock::pdfBlock(pdf, Q("  ")), QuonContentBlock::pdfBlock(folder.filePath("gone.pdf"), "Gone"),
            QuonContentBlock::signedSourceBlock("[]"), QuonContentBlock::audioBlock(song)}),
      item("Aardvark", "  ", " ", {QuonContentBlock::imageBlock(jpg), QuonContentBlock::pdfBlock(pdf, Q(" Manual "))}),
  };
  const WebsitePage page = buildLibraryWebsiteHtml(library, files);

  const ordered_json data = scriptValue(page.html, "files");
  ASSERT_EQ(data.size(), 4u);
  // Folder 1, Folder 2, then name, each lower-cased and compared as stored; blank
  // folders first.
  const char* order[] = {"zeta", "Aardvark", "Beta", "alpha"};
  // Keys are compared untrimmed. zeta's empty folder sorts before Aardvark's two spaces, even
  // though a comes before z by name. Beta's "work" and alpha's "Work" match once lower-cased, and
  // Beta's empty second folder then sorts before 2024.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(data[i]["name"], std::string(order[i]));
  // Whitespace-only folders show as Unfiled, and the PDF title is trimmed. Images and PDFs are
  // inlined as base64 data addresses, with the type taken from the file ending.
  EXPECT_EQ(data[1].dump(),
            R"({"name":"Aardvark","folder1":"Unfiled","folder2":"Unfiled","blocks":[)"
            R"({"type":"image","data":"data:image/jpeg;base64,SlBHQllURVM="},)"
            R"({"type":"pdf","title":"Manual","data":"data:application/pdf;base64,JVBERi0xLjQgYnl0ZXM="}]})");
  // The folder is shown as stored; only the sort lower-cases it.
  EXPECT_EQ(data[2]["folder1"], "work");
  const ordered_json& alpha = data[3];
  EXPECT_EQ(alpha["folder1"], "Work");
  EXPECT_EQ(alpha["folder2"], "2024");
  ASSERT_EQ(alpha["blocks"].size(), 4u);  // missing files and the signed source are left out
  // The newline stays inside the single text block, written as a JSON escape.
  EXPECT_EQ(alpha["blocks"][0].dump(), R"({"type":"text","text":"Hello\nthere"})");
  EXPECT_EQ(alpha["blocks"][1]["data"], "data:image/png;base64,UE5HQllURVM=");
  // A title of spaces only falls back to the generic PDF title.
  EXPECT_EQ(alpha["blocks"][2]["title"], "PDF document");
  // Audio is not inlined. src points into the audio folder with the space percent-encoded, while
  // title keeps the raw name. The number is 3 because zeta's video and Beta's audio come earlier
  // in sorted order.
  EXPECT_EQ(alpha["blocks"][3].dump(), R"({"type":"audio","src":"audio/0003_my%20song.wav.mp3","title":"0003_my song.wav.mp3"})");

  // Media counted across the site in page order.
  ASSERT_EQ(page.mediaFiles.size(), 3);
  // Each entry pairs the original path with its target inside the site. Audio and video share one
  // counter that follows sorted page order (zeta, Beta, alpha), not the input list.
  const std::pair<QString, const char*> media[] = {
      {clip, "video/0001_clip.mp4"}, {voice, "audio/0002_voice.mp3"}, {song, "audio/0003_my song.wav.mp3"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page.mediaFiles[i].value("source"), media[i].first);
    EXPECT_EQ(S(page.mediaFiles[i].value("relative")), media[i].second);
  }
  EXPECT_EQ(data[0]["blocks"][0].dump(), R"({"type":"video","src":"video/0001_clip.mp4","title":"0001_clip.mp4"})");
  EXPECT_EQ(scriptValue(page.html, "libraryName"), "My Site");
}

TEST_F(WebsitePageTest, AFileWithoutBlocksFallsBackToItsContent) {
  // A File with no blocks has its plain content turned into one text block.
  const SavedText legacy(SavedText::Fields{.name = Q("Old"), .content = Q("old text")});
  const ordered_json data = scriptValue(buildLibraryWebsiteHtml(library, {legacy}).html, "files");
  EXPECT_EQ(data[0]["blocks"].dump(), R"([{"type":"text","text":"old text"}])");
}

TEST_F(WebsitePageTest, MissingAudioOrVideoFailsTheBuild) {
  // An empty path and a path naming a folder both count as missing. The message quotes the File
  // name unescaped, inner quote included. It ends with the path as given, which is nothing at all
  // for the empty one.
  const std::pair<QuonContentBlock, std::string> cases[] = {
      {QuonContentBlock::audioBlock(folder.filePath("gone.mp3")),
       "Missing audio file in \"Song \"\": " + S(folder.filePath("gone.mp3"))},
      {QuonContentBlock::videoBlock(""), "Missing video file in \"Song \"\": "},
      {QuonContentBlock::videoBlock(folder.path()), "Missing video file in \"Song \"\": " + S(folder.path())},
  };
  for (const auto& [block, expected] : cases) {
    try {
      // Missing images and PDFs are only dropped, but missing audio or video makes the whole build
      // throw.
      buildLibraryWebsiteHtml(library, {item("Song \"", "", "", {block})});
      ADD_FAILURE() << "built without its media";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

TEST_F(WebsitePageTest, OutsideTextNeverBecomesMarkup) {
  // Both the name and the identifier hold markup, so each place they reach the page can be
  // checked.
  const Library hostile(1, Q("<b>Bold</b> & \"quoted\" 'x'"), Q("id\"><script>alert(1)</script>"));
  const QList<SavedText> files = {
      item("</script><script>alert(1)</script>", "<!--", "\"><img src=x onerror=alert(1)>",
           {QuonContentBlock::textBlock(Q("</script><!-- <script> </SCRIPT "))}),
  };
  const QByteArray html = buildLibraryWebsiteHtml(hostile, files).html;
  // The name after escaping all five characters; the same form is expected in the title, the
  // heading and the footer.
  const QByteArray name = "&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;x&#39;";
  EXPECT_TRUE(html.contains("<title>" + name + "</title>"));
  EXPECT_TRUE(html.contains("<h1>" + name + "</h1>"));
  EXPECT_TRUE(html.contains("the QUON &ldquo;" + name + "&rdquo; library."));
  EXPECT_TRUE(html.contains(R"(<meta name="quon-library-id" content="id&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;">)"));
  // One script element, and nothing inside it can close it or open a comment.
  EXPECT_EQ(html.count("<script"), 1);
  // Lower-casing first also catches a closing tag written in capitals.
  EXPECT_EQ(html.toLower().count("</script"), 1);
  // 8 is the length of "<script>", so inside begins just after the opening tag.
  const qsizetype script = html.indexOf("<script>") + 8;
  const QByteArray inside = html.mid(script, html.indexOf("</script>") - script);
  EXPECT_FALSE(inside.contains('<'));
  EXPECT_EQ(scriptValue(html, "libraryName"), "<b>Bold</b> & \"quoted\" 'x'");
  const ordered_json data = scriptValue(html, "files");
  EXPECT_EQ(data[0]["name"], "</script><script>alert(1)</script>");
  EXPECT_EQ(data[0]["blocks"][0]["text"], "</script><!-- <script> </SCRIPT ");
  EXPECT_TRUE(inside.contains(R"(\u003c/script>\u003c!-- \u003cscript> \u003c/SCRIPT )"));
}

TEST_F(WebsitePageTest, FooterLinksTheHomePageWhenConfigured) {
  const QList<SavedText> files = {item("a", "", "", {QuonContentBlock::textBlock("x")})};
  // With no home link the footer holds no anchor at all.
  EXPECT_FALSE(buildLibraryWebsiteHtml(library, files).html.contains("<a "));
  const QByteArray linked = buildLibraryWebsiteHtml(library, files, WebsiteHomeLink::fromWebHost("quon.example")).html;
  EXPECT_TRUE(linked.contains(R"(library. <a href="https://quon.example">quon.example</a></footer>)")) << linked.toStdString();
  // An address that already has a scheme and port is kept as given. A bare host gets https added,
  // and a blank host gives an empty address.
  EXPECT_EQ(S(WebsiteHomeLink::fromWebHost("http://127.0.0.1:8080").address.toString()), "http://127.0.0.1:8080");
  EXPECT_TRUE(WebsiteHomeLink::fromWebHost("  ").address.isEmpty());
}

TEST_F(WebsitePageTest, SavingWritesThePageAndItsMediaFolders) {
  const QString song = file("store/quon_audio/song.wav", "song bytes");
  // 3 << 20 is 3,145,728 bytes.
  const QString clip = file("store/quon_videos/clip.mp4", QByteArray(3 << 20, 'v'));  // several copy pieces
  const WebsiteMediaFiles media = {{{"source", song}, {"relative", "audio/0001_song.wav.mp3"}},
                                   {{"source", clip}, {"relative", "video/0002_clip.mp4"}}};
  const QString site = folder.filePath("out/My Site-Website.html");
  QDir().mkpath(folder.filePath("out/audio"));
  // The older target is longer than the new content, so this checks the copy replaces the file
  // whole rather than writing over its start.
  WriteAll(folder.filePath("out/audio/0001_song.wav.mp3"), "an older copy, longer than the new one");
  std::vector<int> progress;
  // The callback receives the number of media files copied so far, once per file.
  saveWebsite(site, "<html>page</html>", media, [&](int done) { progress.push_back(done); });
  EXPECT_EQ(ReadAll(site), "<html>page</html>");
  EXPECT_EQ(ReadAll(folder.filePath("out/audio/0001_song.wav.mp3")), "song bytes");
  EXPECT_EQ(ReadAll(folder.filePath("out/video/0002_clip.mp4")), ReadAll(clip));
  // One call per media entry, counting up to the total of 2.
  EXPECT_EQ(progress, (std::vector<int>{1, 2}));

  // Without media: the page alone.
  const QString alone = folder.filePath("plain/x-Website.html");
  QDir().mkpath(folder.filePath("plain"));
  saveWebsite(alone, "page", {});
  // With an empty media list no audio or video folder is created, only the page.
  EXPECT_EQ(test::FilesBelow(folder.filePath("plain")), QStringList{"x-Website.html"});
}

TEST_F(WebsitePageTest, AFailedCopyKeepsWhatWasWritten) {
  const WebsiteMediaFiles media = {{{"source", folder.filePath("gone.wav")}, {"relative", "audio/0001_gone.wav.mp3"}}};
  const QString site = folder.filePath("out/site.html");
  QDir().mkpath(folder.filePath("out"));
  try {
    saveWebsite(site, "page", media);
    ADD_FAILURE() << "copied a missing file";
  } catch (const std::runtime_error& e) {
    // The message names the bare file name, not the full path.
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot read \"gone.wav\"")) << e.what();
  }
  // The page is written before any media is copied, so it survives the failed copy.
  EXPECT_EQ(ReadAll(site), "page");

  // A page that cannot be written leaves the earlier file as it was.
  WriteAll(folder.filePath("out/kept.html"), "earlier");
  // A folder sitting at the target path makes writing the page fail. The sibling kept.html must
  // come through unchanged.
  QDir().mkpath(folder.filePath("out/kept.html.dir"));
  EXPECT_THROW(saveWebsite(folder.filePath("out/kept.html.dir"), "new", {}), std::runtime_error);
  EXPECT_EQ(ReadAll(folder.filePath("out/kept.html")), "earlier");
}

// quon-tool's website verb writes what the screen's "Save HTML" writes.
TEST(WebsiteTool, WritesThePageAndItsMediaFolders) {
  QTemporaryDir documents, out;
  const QString song = documents.filePath("quon_audio/quon_1_trip.wav");
  WriteAll(song, "RIFF trip");
  {
    // The store lives in its own scope, so it is destroyed before the tool opens the same database
    // file.
    PlovexDatabase store(test::StoreAt(documents.filePath("quon.db")));
    const Library library = test::Await(store.addLibrary("Travel Log"));
    const SavedText day(SavedText::Fields{.libraryId = library.id(),
                                          .name = "Day 1",
                                          .folder = "Italy",
                                          .blocks = {QuonContentBlock::textBlock("Rome"), QuonContentBlock::audioBlock(song)}});
    test::Await(store.addSavedText(day));
  }
  auto run = [&](const char* library) {
    QProcess tool;
    // QUON_TOOL is a build definition holding the tool's path. The final argument is the output
    // folder.
    tool.start(QStringLiteral(QUON_TOOL), {"website", "--documents", documents.path(), "--library", library, out.path()});
    // Waits at most 60 seconds. The exit code and trimmed standard output are returned together
    // for one comparison.
    EXPECT_TRUE(tool.waitForFinished(60000));
    return std::pair(tool.exitCode(), tool.readAllStandardOutput().trimmed().toStdString());
  };
  EXPECT_EQ(run("Travel Log"), std::pair(0, std::string("Website saved with 1 separate media files.")));
  // The page name and the media numbering match what the builder and saveWebsite produce in the
  // cases above.
  EXPECT_EQ(test::FilesBelow(out.path()), (QStringList{"Travel Log-Website.html", "audio/0001_quon_1_trip.wav.mp3"}));
  EXPECT_TRUE(ReadAll(out.filePath("Travel Log-Website.html")).contains("<title>Travel Log</title>"));
  EXPECT_EQ(ReadAll(out.filePath("audio/0001_quon_1_trip.wav.mp3")), "RIFF trip");
  // A library name the store does not hold makes the tool exit with 1.
  EXPECT_EQ(run("Nowhere").first, 1);
}

}  // namespace
}  // namespace marrowvane
