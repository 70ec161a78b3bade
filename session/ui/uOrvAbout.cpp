#include "uOrvAbout.h"

#include "OrvkitVersion.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

QString ProductName = QStringLiteral("orvkit");
TfrmAbout* frmAbout = nullptr;

QString FormatVersionDigitsAndBuild(const std::optional<TOrvVersion>& Version)
{
    if (!Version)
        return QStringLiteral("Unknown");
    QString text = QStringLiteral("%1.%2").arg(Version->Major).arg(Version->Minor);
    if (Version->Release != 0)
        text += QStringLiteral(".%1").arg(Version->Release);
    if (Version->Build != 0)
        text += QStringLiteral(" Build %1").arg(Version->Build);
    return text;
}

std::optional<TOrvVersion> ParseOrvVersion(const QString& Text)
{
    const QStringList parts = Text.trimmed().split(QLatin1Char('.'));
    if (Text.trimmed().isEmpty() || parts.size() > 4)
        return std::nullopt;
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok || numbers[i] < 0)
            return std::nullopt;
    }
    return TOrvVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString TfrmAbout::GetVersionDigitsAndBuild()
{
    return FormatVersionDigitsAndBuild(ParseOrvVersion(QStringLiteral(ORVKIT_VERSION_STRING)));
}

QPixmap OrvAboutPicture()
{
    QPixmap picture(550, 350);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    QRadialGradient glow(QPointF(140, 170), 220);
    glow.setColorAt(0, QColor(0, 70, 90));
    glow.setColorAt(1, Qt::black);
    p.fillRect(picture.rect(), glow);

    // A terminal: a bezel, a dark green screen and a few rows of host text.
    const QRectF bezel(28, 58, 228, 176);
    QLinearGradient metal(bezel.topLeft(), bezel.bottomLeft());
    metal.setColorAt(0, QColor(90, 96, 104));
    metal.setColorAt(1, QColor(40, 44, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawRoundedRect(bezel, 14, 14);
    const QRectF screen = bezel.adjusted(14, 14, -14, -14);
    p.setBrush(QColor(4, 24, 12));
    p.drawRoundedRect(screen, 8, 8);

    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    p.setFont(font);
    const char* rows[] = {"SIGN ON", "", "User  . . . ______", "Passwd . . ______", "", "F3=Exit  F12=Cancel"};
    const QColor colours[] = {QColor(240, 240, 240), QColor(), QColor(80, 220, 110), QColor(80, 220, 110), QColor(),
                              QColor(80, 170, 255)};
    qreal y = screen.top() + 22;
    for (int i = 0; i < 6; ++i) {
        p.setPen(colours[i]);
        p.drawText(QPointF(screen.left() + 12, y), QString::fromLatin1(rows[i]));
        y += 20;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 220, 110));
    p.drawRect(QRectF(screen.left() + 150, screen.top() + 54, 8, 3));

    // A stand and a keyboard.
    p.setBrush(QColor(60, 64, 70));
    p.drawRect(QRectF(122, 234, 40, 18));
    p.drawRoundedRect(QRectF(52, 262, 180, 26), 5, 5);
    p.setBrush(QColor(110, 116, 124));
    for (int row = 0; row < 2; ++row)
        for (int key = 0; key < 14; ++key)
            p.drawRect(QRectF(60 + key * 12, 266 + row * 10, 9, 7));

    // A line that carries the session away to the host.
    QPainterPath wire;
    wire.moveTo(256, 146);
    wire.cubicTo(300, 146, 300, 320, 540, 320);
    p.setPen(QPen(QColor(0, 150, 190), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wire);
    return picture;
}

TfrmAbout::TfrmAbout(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(550, 352);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAutoFillBackground(true);
    Panel2->installEventFilter(this);
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(Panel2);

    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(OrvAboutPicture());
    Image1->setGeometry(0, 1, 550, 350);

    Label1 = new QLabel(Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(280, 88, 265, 193);
    Label1->setWordWrap(true);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont big = Label1->font();
    big.setPointSize(16);
    big.setBold(true);
    Label1->setFont(big);
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);

    Button1 = new QPushButton(QStringLiteral("Close"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(440, 296, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { close(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(SplashMs);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TfrmAbout::~TfrmAbout()
{
    RestoreCursor();
}

int TfrmAbout::ShowAbout()
{
    AboutMode = true;
    setWindowModality(Qt::ApplicationModal);
    return exec();
}

void TfrmAbout::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        FormShow();
}

QString TfrmAbout::AboutText() const
{
    return ProductName + QStringLiteral(" V ") + GetVersionDigitsAndBuild();
}

void TfrmAbout::FormShow()
{
    Label1->setText(AboutText());
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    if (AboutMode) {
        Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
        Panel1->layout()->setContentsMargins(2, 2, 2, 2);
        Button1->setVisible(true);
        return;
    }
    Panel2->setFrameStyle(QFrame::NoFrame);
    Panel1->layout()->setContentsMargins(0, 0, 0, 0);
    Button1->setVisible(false);
    Timer1->start();
    if (!FCursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    }
}

void TfrmAbout::hideEvent(QHideEvent* Event)
{
    Timer1->stop();
    RestoreCursor();
    QDialog::hideEvent(Event);
}

void TfrmAbout::RestoreCursor()
{
    if (!FCursorSet)
        return;
    FCursorSet = false;
    QApplication::restoreOverrideCursor();
}

void TfrmAbout::Timer1Timer()
{
    Timer1->stop();
    RestoreCursor();
    close();
}

bool TfrmAbout::eventFilter(QObject* Watched, QEvent* Event)
{
    // The picture and the label take no clicks, so a click on either lands here.
    if (Watched == Panel2 && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        Panel2Click();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmAbout::Panel2Click()
{
    if (AboutMode)
        close();
    AboutMode = false;
}
