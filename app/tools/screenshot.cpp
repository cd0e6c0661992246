// quavette-screenshot OUT.png: the dialog as the README shows it, drawn on
// Qt's offscreen platform: a sound made here (forty seconds of birdsong-like
// chirps that swell and fade) loaded, a span selected, the envelope read.
// The window's frame is the desktop's and is not drawn.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>

#include "converterapp/converter_dlg.h"
#include "converterapp/dialog_questions.h"

namespace {

// Answers nothing: the tool asks no questions.
class NoQuestions final : public converterapp::DialogQuestions {
 public:
  std::optional<QString> AskOpenPath(const QString&) override { return std::nullopt; }
  std::optional<QString> AskSavePath(const QString&, const QString&) override { return std::nullopt; }
  void ShowMessage(const QString& text, const QString&, converterapp::MessageIcon) override {
    std::fprintf(stderr, "quavette-screenshot: %s\n", qPrintable(text));
  }
  void ShowAbout() override {}
  void OpenWebPage(const QString&) override {}
};

// 16-bit mono PCM at 22050 Hz.
bool WriteBirdsong(const QString& path) {
  constexpr std::uint32_t kRate = 22050;
  constexpr std::uint32_t kFrames = kRate * 40;
  QByteArray bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  bytes.append("RIFF");
  put(36 + kFrames * 2, 4);
  bytes.append("WAVEfmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes.append("data");
  put(kFrames * 2, 4);
  double phase = 0;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double pi = std::numbers::pi;
    phase += 2 * pi * (2200 + 900 * std::sin(2 * pi * 9 * t)) / kRate;
    const double chirp = std::max(0.0, std::sin(2 * pi * 1.7 * t)) * std::max(0.0, std::sin(2 * pi * 0.31 * t + 0.4));
    const double swell = 0.25 + 0.75 * std::pow(std::sin(pi * t / 40), 2);
    const auto sample = static_cast<std::int16_t>(std::lround(30000 * swell * chirp * std::sin(phase)));
    put(static_cast<std::uint16_t>(sample), 2);
  }
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quavette-screenshot OUT.png\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  // The settings of whoever runs the tool are neither read nor written.
  QTemporaryDir scratch;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
  const QString sound = scratch.filePath(QStringLiteral("Morning Birdsong.wav"));
  if (!scratch.isValid() || !WriteBirdsong(sound)) {
    std::fprintf(stderr, "quavette-screenshot: cannot write the sound\n");
    return 1;
  }

  NoQuestions questions;
  converterapp::CConverterDlg dialog(questions);
  if (!dialog.OnInitDialog()) return 1;
  dialog.show();
  dialog.OpenPath(sound);
  qobject_cast<QLineEdit*>(dialog.GetDlgItem(converterapp::kStartEdit))->setText(QStringLiteral("00:00:08.250"));
  qobject_cast<QLineEdit*>(dialog.GetDlgItem(converterapp::kEndEdit))->setText(QStringLiteral("00:00:27.500"));
  QElapsedTimer waited;
  waited.start();
  while (!dialog.Band().HasEnvelope() && waited.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!dialog.Band().HasEnvelope()) {
    std::fprintf(stderr, "quavette-screenshot: the envelope did not come\n");
    return 1;
  }
  QApplication::processEvents();
  // Quality 0: the PNG compressed hardest.
  if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG", 0)) {
    std::fprintf(stderr, "quavette-screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
