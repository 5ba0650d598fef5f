#pragma once

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "shell/window_host.h"

class QCheckBox;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace ircd {

// frmMain on screen. It draws the control model (Sync) and posts every click and menu command
// to the server's loop; it decides nothing itself, and reaches the server only through its
// WindowHost. Child widgets carry the model's names as their object names.
class ControlWindowView : public QWidget {
  public:
    // The client area: the window's outer 353 by 167 pixels less a dialog border and caption.
    static constexpr int kWidth = 347;
    static constexpr int kHeight = 142;

    explicit ControlWindowView(WindowHost& host);
    ~ControlWindowView() override;

    // Brings every widget in line with the model; cheap when nothing changed.
    void Sync();

    QSystemTrayIcon& tray() { return tray_; }
    QMenu& trayMenu() { return menu_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class TabLabel;
    class CreditsBox;

    void BuildStatusPanel();
    void BuildLogPanel();
    void BuildAboutPanel();
    void BuildTrayMenu();
    void AttachToModel();
    void Post(std::function<void(WindowHost&)> task);
    void AppendLogEntry(const std::string& entry);
    void DropLogLines(std::size_t lines);
    void ShowLogEnd();
    void ShowBox(const std::string& title, const std::string& text, int icon);

    WindowHost& host_;
    std::array<TabLabel*, 4> tabs_{};
    QWidget* p1_ = nullptr;
    QWidget* p2_ = nullptr;
    QWidget* p3_ = nullptr;
    QLabel *lbl_CU_ = nullptr, *lbl_HU_ = nullptr, *lbl_CGU_ = nullptr, *lbl_HGU_ = nullptr;
    QLabel *lbl_CO_ = nullptr, *lbl_CC_ = nullptr, *lbl_CS_ = nullptr, *lbl_UT_ = nullptr;
    QLineEdit* txt_Date_ = nullptr;
    QCheckBox* Ch_UT_ = nullptr;
    QPushButton *C_SSC_ = nullptr, *C_Hide_ = nullptr, *C_Log_ = nullptr;
    QPlainTextEdit* txt_Log_ = nullptr;
    QLabel* lbl_About_ = nullptr;
    CreditsBox* picScroll_ = nullptr;
    QMenu menu_;
    QMenu controls_;
    QAction *Menu_Show_ = nullptr, *Menu_Rehash_ = nullptr, *Menu_Start_ = nullptr;
    QAction *Menu_Restart_ = nullptr, *Menu_Stop_ = nullptr, *Menu_Exit_ = nullptr;
    QSystemTrayIcon tray_;
    std::vector<QPointer<QMessageBox>> boxes_;

    // What the last Sync applied, so that one-shot requests run once and the user's own moves
    // of the window are not undone.
    std::array<std::uint32_t, 4> shown_tab_colours_{};
    bool shown_visible_ = false;
    bool shown_minimised_ = false;
    bool centred_ = false;
    std::uint32_t shown_focus_ = 0, shown_popups_ = 0, shown_caret_ = 0;

    // The listeners this view added to the model, removed again when it goes.
    int log_listener_ = 0, trim_listener_ = 0, clear_listener_ = 0, box_listener_ = 0;
};

}  // namespace ircd
