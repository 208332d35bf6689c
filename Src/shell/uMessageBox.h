#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Every message box, question and file dialog of the program goes through here, so that a
// test can script the next answer and read back what was shown.
namespace Msg {

enum class Icon { None, Information, Warning, Question, Error };
enum class Kind { Box, Question, PlainMessage, StandardError };

struct Shown
{
    Kind kind;
    QString caption;
    QString text;
    Icon icon;
};

inline const QString CaptionWarning = QStringLiteral("警告");
inline const QString CaptionHint = QStringLiteral("提示");

// Every box shows at most this many characters of its text: a longer one (a server's text,
// say) is cut there and ends in "…".
constexpr int MaxShownTextLength = 1000;
QString ShownText(const QString &text);

// A modal box with an OK button: the warning icon for invalid input and error replies.
void Box(const QString &caption, const QString &text, Icon icon = Icon::Warning);
inline void Warning(const QString &text, const QString &caption = CaptionWarning) { Box(caption, text); }
inline void Hint(const QString &text) { Box(CaptionHint, text); }
inline void Information(const QString &text, const QString &caption = CaptionHint) { Box(caption, text, Icon::Information); }

// A warning box that ends the running action (the silent abort follows it).
[[noreturn]] void WarningAbort(const QString &text, const QString &caption = CaptionWarning);

// Yes/no question, caption "提示"; true for Yes.
bool Question(const QString &text, Icon icon = Icon::Question, const QString &caption = CaptionHint);

// The application's title: the caption of the plain message and of the standard error box.
// The program's name until the sign-in sets "Vyn云工具". Kept here rather than as Qt's
// application display name, which Qt would append to the caption of every window.
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

// The plain message dialog without icon, captioned with the application's title.
void PlainMessage(const QString &text);

// The application's standard error box.
void StandardError(const QString &text);

QString OpenFileName(QWidget *parent, const QString &caption, const QString &filter);
QString SaveFileName(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter);

// ---- test seam -----------------------------------------------------------------------------
// With scripting on, nothing is shown: boxes are recorded, questions take the next scripted
// answer (No when none is left), file dialogs the next scripted name (empty = cancelled).
// With it off (the running program) nothing is recorded.
void SetScripted(bool on);
bool IsScripted();
void SetNextAnswer(bool yes);
void SetNextFileName(const QString &name);
// With scripting on, a box with only an OK button is recorded and also shown, modal as in the
// running program, until it is closed; questions keep their scripted answers.
void ShowScriptedBoxes(bool on);
QList<Shown> ShownMessages();
QStringList ShownTexts();
void ClearShown();

} // namespace Msg

// The edge of every event handler: a silent abort ends it quietly, any other error is shown
// in the application's standard error box with its own text. Nothing crosses the event loop.
void RunHandler(const std::function<void()> &handler);
