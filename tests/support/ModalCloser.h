#pragma once
// Closes every modal window that opens while it lives (rejecting dialogs) and notes what
// it saw, so a test can run code that shows a dialog modally and check which one it was.
// Inspect, when given, looks at each window before it is closed (and may close it itself).

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// Tells of every modal window as it is shown, from the window's own show events, so that a
// window that closes again at once is told of too: a look every few milliseconds would
// miss it on a busy machine. It is told after the window's own show handling and before
// the window's loop runs anything.
class TModalShows : public QObject {
public:
    explicit TModalShows(std::function<void(QWidget*)> Shown) : FShown(std::move(Shown))
    {
        qApp->installEventFilter(this);
    }
    ~TModalShows() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::ShowToParent && Watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(Watched);
            if (w->isWindow() && w->isModal())
                FShown(w);
        }
        return false;
    }

private:
    std::function<void(QWidget*)> FShown;
};

class TModalCloser {
public:
    explicit TModalCloser(std::function<void(QWidget*)> Inspect = {}) : FInspect(std::move(Inspect))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }

    // The class of every modal window shown while this lives, in the order they were
    // shown, and of one already up when it began.
    QStringList Seen;

private:
    void Tick()
    {
        FShown.removeIf([](const QPointer<QWidget>& W) { return W.isNull(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            FLast = nullptr;
            return;
        }
        // A window shown again counts again, however soon.
        const bool shown = FShown.removeOne(modal);
        if (modal == FLast && !shown)
            return;
        if (!shown)
            Seen << QString::fromLatin1(modal->metaObject()->className()); // up before we began
        FLast = modal;
        if (FInspect)
            FInspect(modal);
        if (!modal->isVisible())
            return; // the inspection closed it its own way
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::function<void(QWidget*)> FInspect;
    QTimer FTimer;
    QPointer<QWidget> FLast;
    QList<QPointer<QWidget>> FShown; // shown and not yet inspected
    TModalShows FShows { [this](QWidget* W) {
        Seen << QString::fromLatin1(W->metaObject()->className());
        FShown << W;
    } };
};

// A person answering the modal windows that open, in order: each window is handed to the
// next answer, and whatever an answer leaves open is closed as TModalCloser closes it (a
// message box with only "OK" is thereby read and dismissed). Boxes holds the text of every
// message box seen; Unanswered the class of every window that came when no answer was left.
class TModalAnswers {
public:
    using TAnswer = std::function<void(QWidget*)>;

    // Reads the window and closes it.
    static TAnswer Close() { return [](QWidget*) {}; }
    // "Yes" in a question box.
    static TAnswer Yes()
    {
        return [](QWidget* W) {
            if (auto* box = qobject_cast<QMessageBox*>(W); box && box->button(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
        };
    }
    // Text typed into an input box, then "OK".
    static TAnswer Type(const QString& Text)
    {
        return [Text](QWidget* W) {
            if (auto* input = qobject_cast<QInputDialog*>(W)) {
                input->setTextValue(Text);
                input->accept();
            }
        };
    }
    // A file named in a file box, then accepted as "Open" or "Save" does.
    static TAnswer File(const QString& Path)
    {
        return [Path](QWidget* W) {
            if (auto* files = qobject_cast<QFileDialog*>(W)) {
                files->selectFile(Path);
                static_cast<QDialog*>(files)->accept(); // the file box's own accept, protected there
            }
        };
    }

    explicit TModalAnswers(std::deque<TAnswer> Answers = {}) : Answers(std::move(Answers)) {}

    std::deque<TAnswer> Answers;
    QStringList Boxes;
    QStringList Unanswered;

private:
    TModalCloser FCloser { [this](QWidget* W) {
        if (auto* box = qobject_cast<QMessageBox*>(W))
            Boxes << box->text();
        if (Answers.empty()) {
            Unanswered << QString::fromLatin1(W->metaObject()->className());
            return;
        }
        const TAnswer answer = std::move(Answers.front());
        Answers.pop_front();
        answer(W);
    } };
};

// A person at a modal window that stays up while things happen: each step waits for its
// condition and then acts on the window, in order. The steps run from the window's own
// loop and run no loop of their own, so that what the window's loop carries out (a
// deleteLater made there) happens in it. Window is the first modal window shown; a step is
// handed it even when it has closed meanwhile (null once it is freed). A window still up
// when Limit has passed is closed as TModalCloser closes it, and TimedOut is set.
class TModalSteps {
public:
    struct TStep {
        std::function<bool()> When;
        std::function<void(QWidget*)> Act;
    };

    explicit TModalSteps(std::deque<TStep> Steps, std::chrono::milliseconds Limit = std::chrono::seconds(30))
        : FSteps(std::move(Steps))
    {
        FDeadline.setRemainingTime(Limit);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }

    // The first modal window shown while this lives (or one already up when it began).
    QPointer<QWidget> Window;
    bool Seen = false;
    bool TimedOut = false;
    bool Done() const { return FSteps.empty(); }

private:
    void Tick()
    {
        if (!Seen) {
            Window = QApplication::activeModalWidget();
            Seen = Window != nullptr;
        }
        if (Seen && !FSteps.empty() && FSteps.front().When()) {
            const TStep step = std::move(FSteps.front());
            FSteps.pop_front();
            step.Act(Window);
        }
        if (!FDeadline.hasExpired())
            return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            TimedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    std::deque<TStep> FSteps;
    QDeadlineTimer FDeadline;
    QTimer FTimer;
    TModalShows FShows { [this](QWidget* W) {
        if (Seen)
            return;
        Window = W;
        Seen = true;
    } };
};
