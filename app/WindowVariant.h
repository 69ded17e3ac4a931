#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ControllerState;
class ShownController;
struct ControllerSnapshot;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

// The widgets both programs' forms have, under the object names both forms
// give them; the shared main window drives these and nothing else.
struct MainWindowWidgets {
    QTabWidget *tabWidget = nullptr;
    QLabel *labelGraph = nullptr;
    QLabel *labelFPS = nullptr;
    QCheckBox *checkBoxEnableUSB = nullptr;
    QPushButton *pushButtonRaw = nullptr;
    QPushButton *pushButtonGraph = nullptr;
    QPushButton *pushButtonCalib = nullptr;
    QPushButton *pBUpdate = nullptr;
    QComboBox *comboBox = nullptr;
    QLabel *labelUart = nullptr;
    QLabel *label_ID = nullptr;
};

// The four pages, whatever tab each program puts them on.
enum class MainPage { Status, Advanced, Custom, About, None };

// What makes one program's main window differ from the other's: its form,
// the order of its tabs, its UART names,
// its About page, what it reads before the first status, the controls an
// update holds, and the main program's foil size and parameter actions.
// Each program links exactly one implementation of createWindowVariant.
class WindowVariant : public QObject {
public:
    // Builds the program's form on `window`.
    virtual MainWindowWidgets setupForm(QDialog &window) = 0;
    virtual MainPage pageAt(int tabIndex) const = 0;
    // The Custom page's text for the controller's UART protocol.
    virtual QString uartText(bool available, int uartMode) const = 0;
    virtual void refreshAboutPage(const ControllerSnapshot &controller) = 0;
    // The Advanced page beyond the filter choice both programs have.
    virtual void refreshAdvancedExtras(const ControllerSnapshot &) {}
    // What the program puts into the record before the first command; it runs
    // on the controller thread, so it holds nothing of the window's.
    using StatePreparation = void (*)(ControllerState &);
    virtual StatePreparation statePreparation() const { return nullptr; }
    // Everything on the window that sends commands to the controller.
    virtual std::vector<QWidget *> commandControls() const = 0;
    // The form's last control in reading order: what the window adds below
    // the form comes after it when tabbing.
    virtual QWidget *lastTabStop() const = 0;
    // Connects the program's own controls, after the shared ones. A
    // setting they change is shown through `shown` from the moment it is
    // asked for, as the shared controls' are.
    virtual void connectOwnControls(ShownController & /*shown*/) {}
};

std::unique_ptr<WindowVariant> createWindowVariant();
