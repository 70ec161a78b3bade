#pragma once
// TfrmAbout: the about box of the component package, a borderless black picture window
// with the product name and the package version. Shown with ShowAbout it is a modal box
// with a Close button; shown any other way it is a splash screen that closes itself.

#include <QDialog>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The product name the box shows; a caller sets it before showing the box.
extern QString ProductName;

// A version number as major.minor.release.build.
struct TOrvVersion {
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

// "7.2 Build 15", "1.0.3", "3.1"; "Unknown" without a version.
QString FormatVersionDigitsAndBuild(const std::optional<TOrvVersion>& Version);
// The version CMake gave the library ("1.2.3.4", parts missing from the end count as 0),
// or nothing when it gave none.
std::optional<TOrvVersion> ParseOrvVersion(const QString& Text);

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int SplashMs = 3000;

    explicit TfrmAbout(QWidget* Parent = nullptr);
    ~TfrmAbout() override;

    // Runs the box modally with its Close button; returns the modal result.
    int ShowAbout();
    // The version text of the library this form is in.
    static QString GetVersionDigitsAndBuild();

    bool AboutMode = false;

    QFrame* Panel1;
    QFrame* Panel2;
    QLabel* Image1;
    QLabel* Label1;
    QPushButton* Button1;
    QTimer* Timer1;

protected:
    // The label's text: the product name, " V " and the version.
    virtual QString AboutText() const;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormShow();
    void Panel2Click();
    void Timer1Timer();
    void RestoreCursor();

    // The splash's wait cursor is ours to take back, whichever way the window closes.
    bool FCursorSet = false;
};

// The unit's form variable; nothing sets it.
extern TfrmAbout* frmAbout;

// The picture of the box: drawn here, so the package ships no image file.
QPixmap OrvAboutPicture();
