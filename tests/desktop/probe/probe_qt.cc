// A Qt application of our own (built against Qt 5 and Qt 6) that logs, as
// JSON lines, what its two fields receive: the desktop tests type into it
// through the helper. Qt exposes its widgets without the accessibility
// Collection interface.
//
// probe_qt --log FILE [--title T]
//
// Starts with the text field focused; Tab moves to the password field.

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

namespace {

QFile* logFile = nullptr;

void writeLine(const QJsonObject& line) {
  if (!logFile) return;
  logFile->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
  logFile->flush();
}

QLineEdit* field(QWidget* parent, const QString& name) {
  auto* edit = new QLineEdit(parent);
  QObject::connect(edit, &QLineEdit::textChanged, [name](const QString& text) {
    writeLine({{"event", "text"}, {"field", name}, {"text", text}});
  });
  return edit;
}

}  // namespace

int main(int argc, char** argv) {
  QString logPath, title = "Probe Qt";
  for (int i = 1; i + 1 < argc; i += 2) {
    QString key = argv[i];
    if (key == "--log")
      logPath = argv[i + 1];
    else if (key == "--title")
      title = argv[i + 1];
  }
  QApplication app(argc, argv);
  if (!logPath.isEmpty()) {
    logFile = new QFile(logPath);
    logFile->open(QIODevice::Append);
  }
  QWidget window;
  window.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&window);
  QLineEdit* entry = field(&window, "entry");
  QLineEdit* password = field(&window, "password");
  password->setEchoMode(QLineEdit::Password);
  layout->addWidget(entry);
  layout->addWidget(password);
  window.resize(500, 200);
  window.show();
  entry->setFocus();
  QTimer::singleShot(500, [] {
    writeLine({{"event", "ready"}, {"pid", static_cast<int>(getpid())}});
  });
  return app.exec();
}
