// Another application on the same display, for the clipboard tests.
//
//   clipboard_peer offer TYPE FILE [TYPE FILE ...]
//       takes the clipboard with each TYPE holding the bytes of its FILE, prints
//       "ready", and serves it until its standard input ends
//   clipboard_peer read
//       prints each format on the clipboard as "TYPE BASE64", then "end"
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

int offer(const QStringList& arguments) {
  auto* data = new QMimeData;
  for (int i = 0; i + 1 < arguments.size(); i += 2) {
    QFile file(arguments[i + 1]);
    if (!file.open(QIODevice::ReadOnly)) return 2;
    data->setData(arguments[i], file.readAll());
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data);
  if (!clipboard->ownsClipboard()) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      input.setEnabled(false);
      QGuiApplication::quit();
    }
  });
  return QGuiApplication::exec();
}

int read() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  QTextStream out(stdout);
  if (data)
    for (const QString& type : data->formats()) out << type << ' ' << data->data(type).toBase64() << '\n';
  out << "end\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments().mid(1);
  if (arguments.value(0) == QLatin1String("offer")) return offer(arguments.mid(1));
  if (arguments.value(0) == QLatin1String("read")) return read();
  return 1;
}
