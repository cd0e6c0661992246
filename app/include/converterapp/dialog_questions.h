// What the main dialog asks of the user or hands over to the desktop: the
// Open and Save dialogs, message boxes, the About box and the web browser.
// They sit behind one small interface so that tests answer in the user's
// place; DesktopQuestions is the real thing.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace converterapp {

// The icon of a message box.
enum class MessageIcon { None, Error, Information };

// The open chooser's filters: the sound and music files the program reads
// (by their usual names; the content decides in the end), then all files.
QStringList OpenChooserFilters();

class DialogQuestions {
 public:
  virtual ~DialogQuestions() = default;
  // The full path of an existing file, starting in folder, or nullopt when
  // the user cancels.
  virtual std::optional<QString> AskOpenPath(const QString& folder) = 0;
  // The full path to save to, starting in folder and offering initialName;
  // nullopt when cancelled.
  virtual std::optional<QString> AskSavePath(const QString& folder, const QString& initialName) = 0;
  // A modal message with an OK button.
  virtual void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) = 0;
  // The About box, modally.
  virtual void ShowAbout() = 0;
  // Opens url in the desktop's web browser; a failure is not reported.
  virtual void OpenWebPage(const QString& url) = 0;
};

// Qt's file dialogs and message boxes owned by the main dialog, the About
// box, and the desktop's default browser.
class DesktopQuestions final : public DialogQuestions {
 public:
  explicit DesktopQuestions(QWidget* owner = nullptr) : m_owner(owner) {}
  void SetOwner(QWidget* owner) { m_owner = owner; }

  std::optional<QString> AskOpenPath(const QString& folder) override;
  std::optional<QString> AskSavePath(const QString& folder, const QString& initialName) override;
  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) override;
  void ShowAbout() override;
  void OpenWebPage(const QString& url) override;

 private:
  QPointer<QWidget> m_owner;
};

}  // namespace converterapp
