#pragma once

#include "config/EdgeParameters.h"
#include "config/FileChooser.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;
class SettingsFile;

namespace Ui {
class ParamDialog;
}

// Shows, checks, loads, downloads and exports the five edge enhancement
// parameters of the attached controller. Every value that enters the table
// is checked when it changes; only DownLoad sends anything. The status read
// of the opening, DownLoad and Export run on the controller thread; the
// table is compared with the controller values their results brought.
class ParamDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParamDialog(QWidget *parent = nullptr);
    ~ParamDialog() override;

    QTableView *tableView() const;
    QPushButton *loadButton() const;
    QPushButton *downloadButton() const;
    QPushButton *exportButton() const;
    QStandardItemModel *model() const { return model_; }

public slots:
    void loadConfiguration();
    void downloadConfiguration();
    void exportConfiguration();
    // Escape and the close button: values typed or loaded but not sent
    // are dropped only when the user says so.
    void reject() override;

    // The model's dataChanged; `roles` tells a new text from a new colour.
    void editConfiguration(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles = QList<int>());

private:
    // Name and text of each row, handed to the controller thread by value.
    using TableCells = std::vector<std::pair<std::string, std::string>>;

    void showControllerValues(const EdgeValues &values);
    void fillTable();
    void markChangedValues();
    void restoreValue(const QString &name);
    TableCells tableCells() const;
    // Cells whose value the controller does not hold: typed or loaded, not
    // sent (a "05" the controller took as 5 was sent).
    bool holdsUnsentValues() const;
    // Asks for a parameter file; an empty answer has been told to the user.
    QString chooseConfigurationFile(FileRequest::Kind kind, const QString &caption);

    std::unique_ptr<Ui::ParamDialog> ui_;
    QStandardItemModel *model_ = nullptr;
    // The set of the last Load; it shapes the table only at that Load.
    std::unique_ptr<SettingsFile> loaded_;
    // The controller's values as the last finished job of this dialog saw
    // them; the table is coloured against these and a rejected cell gets
    // its value back from them.
    EdgeValues controller_;
    bool restoringValue_ = false;
};
