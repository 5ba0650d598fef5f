#include "shell/window/control_window_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "model/message_box.h"

namespace ircd {

namespace {

// Texts are bytes in the system's 8-bit code page; line breaks become Qt's.
QString ToQt(const std::string& text) {
    // Latin-1 maps each byte to one character, so no byte sequence can be invalid.
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The pairs must be replaced first; otherwise "\r\n" would turn into two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// Colours are held blue, green, red from the high byte down.
QColor FromBgr(std::uint32_t bgr) {
    // For example 0x0080FF gives red 255, green 128 and blue 0.
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QFont ArialFont(bool bold) {
    QFont font;
    // The second family has the same character widths as the first, so texts still fit the fixed
    // geometry where Arial is not installed.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

QFont CourierFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    font.setPointSizeF(8.25);
    return font;
}

// Painted in code, so the icon needs no image file. It serves both the window and the tray.
QIcon TrayPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(FromBgr(kTabSelectedColour));
    painter.setPen(QPen(QColor(40, 40, 140), 2));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QFont font = ArialFont(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("IRC"));
    return QIcon(picture);
}

QLabel* Caption(QWidget* parent, const char* text, int x, int y, int w, int h = 17) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel* Counter(QWidget* parent, const char* name, int x, int y, int w) {
    auto* label = new QLabel(parent);
    // The object name equals the model's field name, so the widget can be found by it with
    // findChild.
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, 17);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ArialFont(true));
    return label;
}

// The tray's mouse message for an activation: left up, left double click, right up, middle up.
long TrayMouseMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return 514;
        case QSystemTrayIcon::DoubleClick:
            return 515;
        case QSystemTrayIcon::Context:
            return 517;
        case QSystemTrayIcon::MiddleClick:
            return 520;
        default:
            // Any other activation is not dropped: it is still posted, as message 0.
            return 0;
    }
}

// Sync calls this again and again, so an unchanged text is left alone to spare a needless layout
// and repaint.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void SetText(QAbstractButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
}

}  // namespace

// A tab of lbl_ToolBar: a label that reports its clicks.
class ControlWindowView::TabLabel : public QLabel {
  public:
    TabLabel(QWidget* parent, std::function<void()> clicked)
        : QLabel(parent), clicked_(std::move(clicked)) {
        // Without this the label would not paint the background colour that Sync puts into its
        // palette.
        setAutoFillBackground(true);
        setAlignment(Qt::AlignCenter);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setFont(ArialFont(true));
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only inside the label, so a press can be called off by dragging
        // away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            clicked_();
        QLabel::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> clicked_;
};

// picScroll: draws the credits where the scroller's last step put them.
class ControlWindowView::CreditsBox : public QWidget {
  public:
    CreditsBox(QWidget* parent, const WindowModel& window) : QWidget(parent), window_(window) {
        setFont(CourierFont());
    }
    // What Sync last asked to have drawn. Sync compares these two with the model to decide on a
    // repaint; paintEvent itself reads the model.
    int shownTop = 0;
    std::string shownText;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (window_.creditsHeight <= 0) return;
        painter.setFont(font());
        painter.setPen(QColor(0, 0, 255));
        // creditsTop may be negative or lie below the box as the text scrolls; the widget clips
        // what falls outside.
        painter.drawText(QRect(0, window_.creditsTop, width(), window_.creditsHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         ToQt(window_.CreditsText));
    }

  private:
    const WindowModel& window_;
};

ControlWindowView::ControlWindowView(WindowHost& host) : host_(host), tray_(this) {
    const auto& w = host_.Model();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("IRC"));
    // A fixed dialog with a close button only; where a tray holds the icon the window stays
    // out of the task bar, elsewhere it must stay there to be found again.
    setWindowFlags((w.trayAvailable ? Qt::Tool : Qt::Window) | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    setFont(ArialFont(false));
    setWindowIcon(TrayPicture());

    const int tab_width = kWidth / 4;
    for (int i = 0; i < 4; ++i) {
        tabs_[i] = new TabLabel(this, [this, i] { Post([i](WindowHost& h) { h.SelectTab(i); }); });
        tabs_[i]->setObjectName(QStringLiteral("lbl_ToolBar%1").arg(i));
        const int x = i * tab_width;
        // Each tab is one pixel wider than its share, so neighbouring frames overlap into a single
        // line. The last tab takes what the division leaves: for a width of 350, tabs start every
        // 87 pixels and the last, from 261, is 89 wide.
        tabs_[i]->setGeometry(x, 0, i == 3 ? kWidth - x : tab_width + 1, 18);
    }
    const QRect panel(0, 18, kWidth, kHeight - 18);
    p1_ = new QWidget(this);
    p2_ = new QWidget(this);
    p3_ = new QWidget(this);
    p1_->setObjectName(QStringLiteral("P_1"));
    p2_->setObjectName(QStringLiteral("P_2"));
    p3_->setObjectName(QStringLiteral("P_3"));
    // The three panels lie on the same spot; the model's P_1Visible, P_2Visible and P_3Visible
    // decide which is seen.
    for (QWidget* p : {p1_, p2_, p3_}) p->setGeometry(panel);

    BuildStatusPanel();
    BuildLogPanel();
    BuildAboutPanel();
    BuildTrayMenu();

    tray_.setIcon(TrayPicture());
    QObject::connect(&tray_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         const long message = TrayMouseMessage(reason);
                         Post([message](WindowHost& h) { h.TrayIconMouse(message); });
                     });

    // AttachToModel reads the height and font of picScroll_, and Sync writes to nearly every
    // widget, so both must follow the building of the panels and the menu.
    AttachToModel();
    Sync();
}

ControlWindowView::~ControlWindowView() {
    auto& w = host_.Model();
    w.measureCredits = nullptr;
    w.messageBoxListeners.Remove(box_listener_);
    w.clearListeners.Remove(clear_listener_);
    w.logTrimListeners.Remove(trim_listener_);
    w.logListeners.Remove(log_listener_);
    for (auto& box : boxes_) delete box.data();
}

void ControlWindowView::BuildStatusPanel() {
    auto* frame = new QGroupBox(QStringLiteral("Server Status:"), p1_);
    frame->setGeometry(3, 1, kWidth - 6, 89);
    Caption(frame, "Current:      Highest:", 80, 12, 100, 14);
    Caption(frame, "Current:", 268, 12, 60, 14);
    const int rows[3] = {27, 46, 65};
    Caption(frame, "Users:", 6, rows[0], 72);
    Caption(frame, "Global users:", 6, rows[1], 72);
    Caption(frame, "Server up:", 6, rows[2], 72);
    lbl_CU_ = Counter(frame, "lbl_CU", 78, rows[0], 46);
    lbl_HU_ = Counter(frame, "lbl_HU", 128, rows[0], 46);
    lbl_CGU_ = Counter(frame, "lbl_CGU", 78, rows[1], 46);
    lbl_HGU_ = Counter(frame, "lbl_HGU", 128, rows[1], 46);
    lbl_UT_ = Counter(frame, "lbl_UT", 78, rows[2], 96);
    Caption(frame, "Operators:", 180, rows[0], 84);
    Caption(frame, "Channels:", 180, rows[1], 84);
    Caption(frame, "Servers linked:", 180, rows[2], 84);
    lbl_CO_ = Counter(frame, "lbl_CO", 266, rows[0], 67);
    lbl_CC_ = Counter(frame, "lbl_CC", 266, rows[1], 67);
    lbl_CS_ = Counter(frame, "lbl_CS", 266, rows[2], 67);

    const int y = 94;
    Caption(p1_, "Unix Time:", 4, y + 2, 58);
    txt_Date_ = new QLineEdit(p1_);
    txt_Date_->setObjectName(QStringLiteral("txt_Date"));
    txt_Date_->setGeometry(62, y, 78, 22);
    // The timer writes it every second; typing into it would only be overwritten.
    txt_Date_->setReadOnly(true);
    // Keeps the field out of the Tab key's order, while a click still allows its text to be
    // selected and copied.
    txt_Date_->setFocusPolicy(Qt::ClickFocus);
    Ch_UT_ = new QCheckBox(p1_);
    Ch_UT_->setObjectName(QStringLiteral("Ch_UT"));
    Ch_UT_->setGeometry(144, y + 3, 16, 16);
    // Uses clicked, which only a user's action raises. With toggled, the setChecked in Sync would
    // be posted back to the model as if the user had done it.
    QObject::connect(Ch_UT_, &QCheckBox::clicked, [this](bool checked) {
        Post([checked](WindowHost& h) { h.Model().Ch_UT = checked; });
    });
    C_SSC_ = new QPushButton(p1_);
    C_SSC_->setObjectName(QStringLiteral("C_SSC"));
    C_SSC_->setGeometry(164, y - 1, 86, 24);
    QObject::connect(C_SSC_, &QPushButton::clicked,
                     [this] { Post([](WindowHost& h) { h.C_SSC_Click(); }); });
    C_Hide_ = new QPushButton(p1_);
    C_Hide_->setObjectName(QStringLiteral("C_Hide"));
    C_Hide_->setGeometry(254, y - 1, 89, 24);
    QObject::connect(C_Hide_, &QPushButton::clicked,
                     [this] { Post([](WindowHost& h) { h.HideToTray(); }); });
}

void ControlWindowView::BuildLogPanel() {
    txt_Log_ = new QPlainTextEdit(p2_);
    txt_Log_->setObjectName(QStringLiteral("txt_Log"));
    txt_Log_->setGeometry(0, 0, p2_->width(), p2_->height());
    txt_Log_->setReadOnly(true);
    txt_Log_->setFont(ArialFont(true));
    txt_Log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txt_Log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_Log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nobody can undo in a read-only box, and an undo history would keep every line the model
    // has dropped.
    txt_Log_->setUndoRedoEnabled(false);
    txt_Log_->setPlainText(ToQt(host_.Model().txt_Log));
    // The clear button sits in the corner between the two scroll bars.
    C_Log_ = new QPushButton(txt_Log_);
    C_Log_->setObjectName(QStringLiteral("C_Log"));
    C_Log_->setToolTip(QStringLiteral("Clear Log Display"));
    C_Log_->setFont(ArialFont(true));
    txt_Log_->setCornerWidget(C_Log_);
    QObject::connect(C_Log_, &QPushButton::clicked,
                     [this] { Post([](WindowHost& h) { h.ClearLogDisplay(); }); });
}

void ControlWindowView::BuildAboutPanel() {
    lbl_About_ = new QLabel(p3_);
    lbl_About_->setObjectName(QStringLiteral("lbl_About"));
    lbl_About_->setGeometry(6, 4, p3_->width() - 12, p3_->height() - 8);
    lbl_About_->setWordWrap(true);
    lbl_About_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shares the panel with lbl_About_ and, being created later, lies above it. Sync shows or
    // hides each by its own flag.
    picScroll_ = new CreditsBox(p3_, host_.Model());
    picScroll_->setObjectName(QStringLiteral("picScroll"));
    picScroll_->setGeometry(0, 0, p3_->width(), p3_->height());
}

void ControlWindowView::BuildTrayMenu() {
    // Ties a menu entry to a WindowHost method. The method runs through Post like any click, so a
    // command such as Exit never runs inside the menu's own signal.
    auto command = [this](QAction* action, void (WindowHost::*handler)()) {
        QObject::connect(action, &QAction::triggered,
                         [this, handler] { Post([handler](WindowHost& h) { (h.*handler)(); }); });
    };
    menu_.setObjectName(QStringLiteral("Menu"));
    Menu_Show_ = menu_.addAction(QStringLiteral("Show"));
    menu_.addSeparator();
    controls_.setTitle(QStringLiteral("Controls"));
    // addMenu does not take ownership: controls_ is a member and goes with the view.
    menu_.addMenu(&controls_);
    Menu_Rehash_ = controls_.addAction(QStringLiteral("Rehash"));
    controls_.addSeparator();
    Menu_Start_ = controls_.addAction(QStringLiteral("Start"));
    Menu_Restart_ = controls_.addAction(QStringLiteral("Restart"));
    Menu_Stop_ = controls_.addAction(QStringLiteral("Stop"));
    menu_.addSeparator();
    Menu_Exit_ = menu_.addAction(QStringLiteral("Exit"));
    Menu_Show_->setObjectName(QStringLiteral("Menu_Show"));
    Menu_Rehash_->setObjectName(QStringLiteral("Menu_Rehash"));
    Menu_Start_->setObjectName(QStringLiteral("Menu_Start"));
    Menu_Restart_->setObjectName(QStringLiteral("Menu_Restart"));
    Menu_Stop_->setObjectName(QStringLiteral("Menu_Stop"));
    Menu_Exit_->setObjectName(QStringLiteral("Menu_Exit"));
    command(Menu_Show_, &WindowHost::MenuShow);
    command(Menu_Rehash_, &WindowHost::MenuRehash);
    command(Menu_Start_, &WindowHost::MenuStart);
    command(Menu_Restart_, &WindowHost::MenuRestart);
    command(Menu_Stop_, &WindowHost::MenuStop);
    command(Menu_Exit_, &WindowHost::MenuExit);
}

void ControlWindowView::AttachToModel() {
    auto& w = host_.Model();
    w.scrollHeight = picScroll_->height();
    w.measureCredits = [font = picScroll_->font()](const std::string& text) {
        if (text.empty()) return 0;
        return QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), 0, ToQt(text)).height();
    };
    log_listener_ = w.logListeners.Add([this](const std::string& entry) { AppendLogEntry(entry); });
    trim_listener_ = w.logTrimListeners.Add([this](std::size_t lines) { DropLogLines(lines); });
    clear_listener_ = w.clearListeners.Add([this] { txt_Log_->clear(); });
    box_listener_ =
        w.messageBoxListeners.Add([this](const std::string& title, const std::string& text,
                                         int icon) { ShowBox(title, text, icon); });
}

// Queues the task on the server's loop instead of running it inside the Qt event. It captures the
// host and not the view, so a task still waiting when the view is destroyed touches nothing of it;
// the host must live until the queue has run. Callers must pass tasks that hold their values by
// copy, as they run after the handler has returned.
void ControlWindowView::Post(std::function<void(WindowHost&)> task) {
    WindowHost* host = &host_;
    host_.PostToLoop([host, task = std::move(task)] { task(*host); });
}

void ControlWindowView::AppendLogEntry(const std::string& entry) {
    // insertPlainText writes at the cursor and replaces a selection, and the user may have clicked
    // or marked text anywhere in the log.
    txt_Log_->moveCursor(QTextCursor::End);
    txt_Log_->insertPlainText(ToQt(entry) + QLatin1Char('\n'));
    ShowLogEnd();
}

// The model dropped its oldest lines; each is one block here, as ToQt turned its line break
// into the one '\n' that ends a block.
void ControlWindowView::DropLogLines(std::size_t lines) {
    QTextDocument* document = txt_Log_->document();
    QTextCursor cursor(document);
    const QTextBlock kept = document->findBlockByNumber(static_cast<int>(lines));
    if (kept.isValid())
        cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ShowLogEnd();
}

void ControlWindowView::ShowLogEnd() {
    // An appended entry ends in a newline, so the cursor then stands at the start of an empty line
    // and the view also returns to the left edge.
    txt_Log_->moveCursor(QTextCursor::End);
    txt_Log_->ensureCursorVisible();
    QScrollBar* bar = txt_Log_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ControlWindowView::ShowBox(const std::string& title, const std::string& text, int icon) {
    // Any icon other than Critical or Warning is shown as Information.
    QMessageBox::Icon kind = QMessageBox::Information;
    if (icon == static_cast<int>(BoxIcon::Critical)) kind = QMessageBox::Critical;
    if (icon == static_cast<int>(BoxIcon::Warning)) kind = QMessageBox::Warning;
    // Open until the user closes it, but not modal: a modal box would run a nested event loop
    // inside the server's event, and the server must go on serving meanwhile.
    auto* box = new QMessageBox(kind, ToQt(title), ToQt(text), QMessageBox::Ok);
    // A closed box deletes itself, which turns its QPointer in boxes_ to null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    // Drops the entries of closed boxes, so the list holds no more than the open ones and those
    // closed since the last box.
    std::erase_if(boxes_, [](const QPointer<QMessageBox>& b) { return b.isNull(); });
    boxes_.emplace_back(box);
}

// Brings the widgets in line with the model and never writes to it. The shown_ members hold what
// the view last acted on, which lets a change be noticed without asking the widgets. It may run at
// any time on the view's thread, as a call without changes has almost no effect.
void ControlWindowView::Sync() {
    const auto& w = host_.Model();
    const auto& c = w.counters;
    SetText(lbl_CU_, QString::number(c.lbl_CU));
    SetText(lbl_HU_, QString::number(c.lbl_HU));
    SetText(lbl_CGU_, QString::number(c.lbl_CGU));
    SetText(lbl_HGU_, QString::number(c.lbl_HGU));
    SetText(lbl_CO_, QString::number(c.lbl_CO));
    SetText(lbl_CC_, QString::number(c.lbl_CC));
    SetText(lbl_CS_, QString::number(c.lbl_CS));
    SetText(lbl_UT_, ToQt(c.lbl_UT));
    if (txt_Date_->text() != ToQt(w.txt_Date)) txt_Date_->setText(ToQt(w.txt_Date));
    if (Ch_UT_->isChecked() != w.Ch_UT) Ch_UT_->setChecked(w.Ch_UT);
    SetText(C_SSC_, ToQt(w.C_SSC));
    SetText(C_Hide_, ToQt(w.C_Hide));
    SetText(C_Log_, ToQt(w.C_Log));
    QPushButton* buttons[3] = {C_SSC_, C_Hide_, C_Log_};
    for (std::size_t i = 0; i < 3; ++i) {
        // Works one way only: a button once made plain does not become a default button again when
        // the flag is cleared.
        if (w.plainButtons[i] && (buttons[i]->isDefault() || buttons[i]->autoDefault())) {
            buttons[i]->setDefault(false);
            buttons[i]->setAutoDefault(false);
        }
    }

    for (std::size_t i = 0; i < 4; ++i) {
        SetText(tabs_[i], ToQt(w.tabCaptions[i]));
        if (tabs_[i]->toolTip() != ToQt(w.tabToolTips[i]))
            tabs_[i]->setToolTip(ToQt(w.tabToolTips[i]));
        // Setting a palette makes the label repaint, so the last colour is remembered and the
        // palette touched only on a change.
        if (shown_tab_colours_[i] != w.tabColours[i]) {
            QPalette palette = tabs_[i]->palette();
            palette.setColor(QPalette::Window, FromBgr(w.tabColours[i]));
            tabs_[i]->setPalette(palette);
            shown_tab_colours_[i] = w.tabColours[i];
        }
    }
    p1_->setVisible(w.P_1Visible);
    p2_->setVisible(w.P_2Visible);
    p3_->setVisible(w.P_3Visible);
    if (lbl_About_->text() != ToQt(w.lbl_About)) lbl_About_->setText(ToQt(w.lbl_About));
    lbl_About_->setVisible(w.aboutVisible);
    picScroll_->setVisible(w.scrollVisible);
    if (picScroll_->shownTop != w.creditsTop || picScroll_->shownText != w.CreditsText) {
        picScroll_->shownTop = w.creditsTop;
        picScroll_->shownText = w.CreditsText;
        picScroll_->update();
    }
    // The model changes this value to ask for a scroll. Only the difference counts, so several
    // requests between two calls lead to one scroll; focus and menu requests below work the same
    // way.
    if (shown_caret_ != w.logCaretToEnd) {
        shown_caret_ = w.logCaretToEnd;
        ShowLogEnd();
    }

    Menu_Show_->setEnabled(w.Menu_Show.enabled);
    // The submenu's own entry in the main menu, which greys the whole group at once.
    controls_.menuAction()->setEnabled(w.Menu_Controls.enabled);
    Menu_Rehash_->setEnabled(w.Menu_Rehash.enabled);
    Menu_Start_->setEnabled(w.Menu_Start.enabled);
    Menu_Restart_->setEnabled(w.Menu_Restart.enabled);
    Menu_Stop_->setEnabled(w.Menu_Stop.enabled);
    Menu_Exit_->setEnabled(w.Menu_Exit.enabled);

    const QString tip = ToQt(host_.TrayTip());
    if (tray_.toolTip() != tip) tray_.setToolTip(tip);
    // The icon needs all three: added by the model, a tray to hold it, and a loaded window.
    // Unloading therefore removes it.
    tray_.setVisible(w.TrayIcon.added && w.trayAvailable && w.loaded);

    if (shown_visible_ != w.visible || shown_minimised_ != w.minimised) {
        // Stored before the window is touched, because setWindowState raises a change event and
        // changeEvent compares with these values.
        shown_visible_ = w.visible;
        shown_minimised_ = w.minimised;
        if (!w.visible) {
            hide();
        } else {
            // Centred on the first showing only, so a window hidden to the tray comes back where
            // the user had moved it.
            if (!centred_) {
                centred_ = true;
                if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                    QRect frame(QPoint(), size());
                    frame.moveCenter(screen->availableGeometry().center());
                    move(frame.topLeft());
                }
            }
            // Set before show, so a minimised window does not first flash up at full size. Only
            // the minimised bit changes; other state flags are kept.
            if (w.minimised)
                setWindowState(windowState() | Qt::WindowMinimized);
            else
                setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
        }
    }
    // Comes after the showing above, as a hidden window cannot be raised or given the focus.
    if (shown_focus_ != w.focusRequests) {
        shown_focus_ = w.focusRequests;
        raise();
        activateWindow();
    }
    if (shown_popups_ != w.menuPopups) {
        shown_popups_ = w.menuPopups;
        // popup returns at once, whereas exec would run a nested event loop inside this call.
        menu_.popup(QCursor::pos());
    }
}

void ControlWindowView::closeEvent(QCloseEvent* event) {
    // The title bar's close button unloads the window, as the tray menu's Exit does.
    event->ignore();
    // The window stays open for now. The posted Exit marks the model as not visible, and the next
    // Sync hides it.
    Post([](WindowHost& h) { h.MenuExit(); });
}

void ControlWindowView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // The desktop may minimise or restore the window itself; the model follows it.
        const bool minimised = isMinimized();
        // A change made by Sync arrives here with the value already stored, so it is not posted
        // back; only one made by the desktop differs.
        if (minimised != shown_minimised_) {
            shown_minimised_ = minimised;
            Post([minimised](WindowHost& h) { h.Model().minimised = minimised; });
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace ircd
