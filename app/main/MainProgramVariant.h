#pragma once

#include "app/WindowVariant.h"

#include <memory>

namespace Ui {
class MainDialog;
}

// The main program's window: Settings, Advanced, Custom and About tabs, the
// foil size group and the edge enhancement parameters dialog.
class MainProgramVariant : public WindowVariant {
    Q_OBJECT
public:
    MainProgramVariant();
    ~MainProgramVariant() override;

    MainWindowWidgets setupForm(QDialog &window) override;
    MainPage pageAt(int tabIndex) const override;
    QString uartText(bool available, int uartMode) const override;
    void refreshAboutPage(const ControllerSnapshot &state) override;
    void refreshAdvancedExtras(const ControllerSnapshot &state) override;
    std::vector<QWidget *> commandControls() const override;
    QWidget *lastTabStop() const override;
    void connectOwnControls(ShownController &shown) override;

    bool isSizeBeingEdited() const { return sizeEditMode; }

public slots:
    void advanceSizeSet();
    void settingsButtonClicked();

private:
    void showWarning(const QString &text);

    std::unique_ptr<Ui::MainDialog> ui;
    QDialog *window = nullptr;
    ShownController *shown = nullptr;
    bool sizeEditMode = false;
    // The size text and layout item the group showed when Set was pressed.
    QString editedFromSize;
    int editedFromLayout = -1;
};

// The program's own version, shown on the About tab.
constexpr const char *kProgramVersion = "1.8";
