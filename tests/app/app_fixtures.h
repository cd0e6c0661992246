// What the dialog tests share: questions answered by the test in place of
// the user, and sound files written from code so their length is exact.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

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
  std::vector<Message> messages;
  int aboutShown = 0;
  QStringList pagesOpened;

  std::optional<QString> AskOpenPath() override {
    ++openAsked;
    return openAnswer;
  }
  std::optional<QString> AskSavePath(const QString& initialName) override {
    saveOffered.append(initialName);
    return saveAnswer;
  }
  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  void ShowAbout() override { ++aboutShown; }
  void OpenWebPage(const QString& url) override { pagesOpened.append(url); }
};

// Sample `frame` of the files that WriteWave writes: a ramp, not silence, so
// it is plainly sound and a frame out of place shows.
inline std::int16_t WaveSample(std::uint32_t frame) {
  return static_cast<std::int16_t>(static_cast<int>(frame % 160) * 200 - 16000);
}

// A 16-bit mono PCM WAVE file of 8 frames a millisecond, so its length is
// lengthMs exactly.
inline bool WriteWave(const QString& path, std::uint32_t lengthMs) {
  constexpr std::uint32_t kRate = 8000;
  const std::uint32_t frames = lengthMs * (kRate / 1000);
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
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes.append("data");
  put(dataBytes, 4);
  for (std::uint32_t i = 0; i < frames; ++i) put(static_cast<std::uint16_t>(WaveSample(i)), 2);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace apptest
