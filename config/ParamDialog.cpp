#include "config/ParamDialog.h"

#include "ui_ParamDialog.h"

#include "dialogs/ModalRunner.h"
#include "config/EdgeParameters.h"
#include "config/FileChooser.h"
#include "config/SettingsFile.h"
#include "link/ControllerState.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"

#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardItemModel>

namespace {

constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;

const QColor kMatchesController(255, 255, 255, 255);
const QColor kDiffersFromController(255, 0, 0, 255);

QString stateText(const QString &name)
{
    return QString::fromStdString(ControllerState::instance().edgeValueText(name.toStdString()));
}

void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    runModal(box);
}

} // namespace

ParamDialog::ParamDialog(QWidget *parent) : QDialog(parent), ui_(new Ui::ParamDialog)
{
    ui_->setupUi(this);
    setWindowModality(Qt::WindowModal);

    // The controller's current values; when it does not answer, the record
    // keeps what it had and the table shows that.
    ReadStatus();

    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(tr("Parameter,Value").split(QLatin1Char(',')));
    ui_->tableView->setModel(model_);
    ui_->tableView->show();
    ui_->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // Filled before the change signal is connected: the controller's own
    // values are shown as they are, unchecked and uncoloured.
    fillTable();

    connect(ui_->loadButton, &QPushButton::clicked, this, &ParamDialog::loadConfiguration);
    connect(ui_->downloadButton, &QPushButton::clicked, this, &ParamDialog::downloadConfiguration);
    connect(ui_->exportButton, &QPushButton::clicked, this, &ParamDialog::exportConfiguration);
    connect(model_, &QStandardItemModel::dataChanged, this, &ParamDialog::editConfiguration);
}

ParamDialog::~ParamDialog() = default;

QTableView *ParamDialog::tableView() const { return ui_->tableView; }
QPushButton *ParamDialog::loadButton() const { return ui_->loadButton; }
QPushButton *ParamDialog::downloadButton() const { return ui_->downloadButton; }
QPushButton *ParamDialog::exportButton() const { return ui_->exportButton; }

void ParamDialog::fillTable()
{
    const std::vector<std::string> &names = edgeParameterNames();
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        const std::string &name = names[row];
        auto *nameItem = new QStandardItem(QString::fromStdString(name));
        nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
        model_->setItem(row, kNameColumn, nameItem);

        const std::string value =
            loaded_ ? loaded_->value(name) : ControllerState::instance().edgeValueText(name);
        // Once connected, placing the cell checks it like a typed value.
        model_->setItem(row, kValueColumn, new QStandardItem(QString::fromStdString(value)));
    }
}

void ParamDialog::markChangedValues()
{
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem *nameItem = model_->item(row, kNameColumn);
        QStandardItem *valueItem = model_->item(row, kValueColumn);
        if (!nameItem || !valueItem)
            continue;
        const QString name = nameItem->text();
        const bool same = valueItem->text() == stateText(name);
        // The controller may hold a value no one could type here (another
        // tool wrote it); it is shown as it is but marked, never warned
        // about, since the user did not enter it.
        const bool acceptable =
            checkEdgeValue(name.toStdString(), valueItem->text().toStdString()).accepted;
        valueItem->setBackground(
            QBrush(same && acceptable ? kMatchesController : kDiffersFromController));
    }
}

void ParamDialog::editConfiguration(const QModelIndex &topLeft, const QModelIndex &,
                                    const QList<int> &roles)
{
    // Only a new text is checked: colouring a cell reports a change of the
    // cell too, and a controller value put back is not the user's entry.
    const bool textChanged =
        roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    if (!textChanged || restoringValue_)
        return;
    QStandardItem *changed = model_->itemFromIndex(topLeft);
    if (!changed)
        return;
    // A change in the name column has no cell to its left: nothing to check.
    QStandardItem *nameItem =
        topLeft.column() > 0 ? model_->item(topLeft.row(), topLeft.column() - 1) : nullptr;
    if (!nameItem)
        return;
    const QString name = nameItem->text();
    const EdgeCheck check = checkEdgeValue(name.toStdString(), changed->text().toStdString());
    if (!check.accepted) {
        showMessage(QMessageBox::Warning, tr("Input invalid"), tr(check.message.c_str()));
        restoreValue(name);
    }
    markChangedValues();
}

void ParamDialog::restoreValue(const QString &name)
{
    const QString controllerValue = stateText(name);
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem *nameItem = model_->item(row, kNameColumn);
        QStandardItem *valueItem = model_->item(row, kValueColumn);
        if (!nameItem || !valueItem || nameItem->text() != name)
            continue;
        if (valueItem->text() != controllerValue) {
            restoringValue_ = true;
            valueItem->setText(controllerValue);
            restoringValue_ = false;
        }
    }
}

void ParamDialog::applyTableToState()
{
    ControllerState &state = ControllerState::instance();
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem *nameItem = model_->item(row, kNameColumn);
        QStandardItem *valueItem = model_->item(row, kValueColumn);
        if (!nameItem || !valueItem)
            continue;
        const std::string name = nameItem->text().toStdString();
        const std::string value = valueItem->text().toStdString();
        // Every cell passed checkEdgeValue when it entered the table.
        if (value != state.edgeValueText(name))
            state.setEdgeValue(name, value);
    }
}

QString ParamDialog::chooseConfigurationFile(FileRequest::Kind kind, const QString &caption)
{
    FileRequest request;
    request.kind = kind;
    request.parent = this;
    request.caption = caption;
    request.directory = QStringLiteral(".");
    request.filter = tr("Configuration Files(*.conf)");
    const QString path = chooseFile(request);
    if (path.isEmpty())
        showMessage(QMessageBox::Information, tr("Path"),
                    tr("You didn't select any Configuration File."));
    return path;
}

void ParamDialog::loadConfiguration()
{
    const QString path =
        chooseConfigurationFile(FileRequest::Kind::OpenExisting, tr("Open Configuration File."));
    if (path.isEmpty())
        return;
    loaded_ = std::make_unique<SettingsFile>(QFile::encodeName(path).toStdString());
    fillTable();
    markChangedValues();
}

void ParamDialog::downloadConfiguration()
{
    applyTableToState();
    // Sent even when nothing differed; the next status poll shows what the
    // controller made of it.
    WriteSettings();
    markChangedValues();
}

void ParamDialog::exportConfiguration()
{
    const QString path =
        chooseConfigurationFile(FileRequest::Kind::Save, tr("Save Configuration File."));
    if (path.isEmpty())
        return;
    // The record's values, not the table's: an edit counts once downloaded.
    if (!ControllerState::instance().exportEdgeValues(QFile::encodeName(path).toStdString()))
        showMessage(QMessageBox::Warning, tr("Export"),
                    tr("The Configuration File could not be saved."));
}
