// What the dialog tests share: questions answered by the test in place of
// the user, and sound files written from code so their length is exact.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <optional>
#include <vector>

#include "converterapp/converter_dlg.h"
#include "converterapp/dialog_questions.h"

namespace apptest {

using converterapp::MessageIcon;

struct Message {
  QString text;
  QString caption;
  MessageIcon icon = MessageIcon::None;
};

class FakeQuestions final : public converterapp::DialogQuestions {
 public:
  std::optional<QString> openAnswer;
  std::optional<QString> saveAnswer;
  int openAsked = 0;
  QStringList saveOffered;  // initial names of the save dialog
  QStringList foldersOffered;  // the folders the choosers started in, in order
  std::vector<Message> messages;
  int aboutShown = 0;
  QStringList pagesOpened;

  std::optional<QString> AskOpenPath(const QString& folder) override {
    ++openAsked;
    foldersOffered.append(folder);
    return openAnswer;
  }
  std::optional<QString> AskSavePath(const QString& folder, const QString& initialName) override {
    foldersOffered.append(folder);
    saveOffered.append(initialName);
    return saveAnswer;
  }
  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  void ShowAbout() override { ++aboutShown; }
  void OpenWebPage(const QString& url) override { pagesOpened.append(url); }
};

// The dialog as a user meets it: answered by the test's questions, set up
// and, once Show() says so, on screen.
struct ShownDialog {
  FakeQuestions questions;
  converterapp::CConverterDlg dlg{questions};

  // Sets the dialog up, shows it and waits until it is on screen; false when
  // it does not get there.
  bool Show() {
    if (!dlg.OnInitDialog()) return false;
    dlg.show();
    return QTest::qWaitForWindowExposed(&dlg);
  }
};

// Points the program's settings at a scratch folder for the life of the
// object, so that no test reads or writes the settings of the user who runs
// it.
class ScratchSettings {
 public:
  ScratchSettings() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, m_dir.path());
  }
  bool IsValid() const { return m_dir.isValid(); }
  QString Path() const { return m_dir.path(); }

 private:
  QTemporaryDir m_dir;
};

// Sample `frame` of the files that WriteWave writes: a ramp, not silence, so
// it is plainly sound and a frame out of place shows.
inline std::int16_t WaveSample(std::uint32_t frame) {
  return static_cast<std::int16_t>(static_cast<int>(frame % 160) * 200 - 16000);
}

// A 16-bit mono PCM WAVE file of frames frames at rate, written in blocks.
inline bool WriteWaveFrames(const QString& path, std::uint32_t frames, std::uint32_t rate) {
  const std::uint32_t dataBytes = frames * 2;
  QByteArray bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  bytes.append("RIFF");
  put(36 + dataBytes, 4);
  bytes.append("WAVEfmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes.append("data");
  put(dataBytes, 4);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (std::uint32_t i = 0; i < frames; ++i) {
    put(static_cast<std::uint16_t>(WaveSample(i)), 2);
    if (bytes.size() >= (1 << 20) && file.write(bytes) != bytes.size()) return false;
    if (bytes.size() >= (1 << 20)) bytes.clear();
  }
  return file.write(bytes) == bytes.size();
}

// A 16-bit mono PCM WAVE file of 8 frames a millisecond, so its length is
// lengthMs exactly.
inline bool WriteWave(const QString& path, std::uint32_t lengthMs) { return WriteWaveFrames(path, lengthMs * 8, 8000); }

}  // namespace apptest
