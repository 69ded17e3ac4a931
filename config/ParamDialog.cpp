#include "config/ParamDialog.h"

#include "ui_ParamDialog.h"

#include "dialogs/ModalRunner.h"
#include "dialogs/WriteNotice.h"
#include "config/EdgeParameters.h"
#include "config/FileChooser.h"
#include "settings/SettingsFile.h"
#include "link/ControllerState.h"
#include "sharing/ControllerThread.h"
#include "link/StatusCommands.h"
#include "link/TuningCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QStandardItemModel>

#include <string>

namespace {

constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;

const QColor kMatchesController(255, 255, 255, 255);
const QColor kDiffersFromController(255, 0, 0, 255);

// The controller thread's side of the dialog: the record is read and
// written only in these jobs.
ControllerState &record() { return ControllerState::instance(); }

struct ExportResult {
    bool written = false;
    EdgeValues controller;
};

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

    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(tr("Parameter,Value").split(QLatin1Char(',')));
    ui_->tableView->setModel(model_);
    ui_->tableView->show();
    ui_->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Tab leaves the table for the buttons (arrows move between its cells);
    // the rest is said to a screen reader, which sees only "Load" and a grid.
    ui_->tableView->setAccessibleName(tr("Edge enhancement parameters"));
    ui_->tableView->setAccessibleDescription(
        tr("The controller's values; a changed value is red until DownLoad sends it"));
    ui_->loadButton->setAccessibleDescription(tr("Fills the table from a parameter file"));
    ui_->downloadButton->setAccessibleDescription(tr("Sends the table's values to the controller"));
    ui_->exportButton->setAccessibleDescription(
        tr("Saves the controller's values to a parameter file"));

    connect(ui_->loadButton, &QPushButton::clicked, this, &ParamDialog::loadConfiguration);
    connect(ui_->downloadButton, &QPushButton::clicked, this, &ParamDialog::downloadConfiguration);
    connect(ui_->exportButton, &QPushButton::clicked, this, &ParamDialog::exportConfiguration);

    // Until the controller's values are here there is nothing to compare a
    // loaded or typed value with: the table stays empty and the buttons
    // wait for them.
    for (QPushButton *button : {ui_->loadButton, ui_->downloadButton, ui_->exportButton})
        button->setEnabled(false);
    // When the controller does not answer, the record keeps what it had and
    // the table shows that.
    ControllerThread::instance().post(
        this,
        [] {
            ReadStatus();
            return edgeValuesOf(record());
        },
        [this](EdgeValues values) { showControllerValues(values); });
}

ParamDialog::~ParamDialog()
{
    // The opening read is of no use any more. A DownLoad or an Export is
    // the program's: it runs whatever becomes of the dialog.
    ControllerThread::instance().cancel(this);
}

void ParamDialog::showControllerValues(const EdgeValues &values)
{
    controller_ = values;
    // Filled before the change signal is connected: the controller's own
    // values are shown as they are, unchecked and uncoloured.
    fillTable();
    connect(model_, &QStandardItemModel::dataChanged, this, &ParamDialog::editConfiguration);
    for (QPushButton *button : {ui_->loadButton, ui_->downloadButton, ui_->exportButton})
        button->setEnabled(true);
}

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

        const std::string value = loaded_ ? loaded_->value(name) : controller_.text(name);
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
        const bool same = valueItem->text().toStdString() == controller_.text(name.toStdString());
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
    const QString controllerValue = QString::fromStdString(controller_.text(name.toStdString()));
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

ParamDialog::TableCells ParamDialog::tableCells() const
{
    TableCells cells;
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem *nameItem = model_->item(row, kNameColumn);
        QStandardItem *valueItem = model_->item(row, kValueColumn);
        if (nameItem && valueItem)
            cells.emplace_back(nameItem->text().toStdString(), valueItem->text().toStdString());
    }
    return cells;
}

bool ParamDialog::holdsUnsentValues() const
{
    for (const auto &[name, value] : tableCells()) {
        const std::string held = controller_.text(name);
        bool isNumber = false;
        const int number = QString::fromStdString(value).trimmed().toInt(&isNumber);
        if (value != held && !(isNumber && std::to_string(number) == held))
            return true;
    }
    return false;
}

void ParamDialog::reject()
{
    if (holdsUnsentValues()) {
        QMessageBox ask(QMessageBox::Question, tr("Unsent values"),
                        tr("Changed values have not been sent to the controller (DownLoad sends "
                           "them). Close and drop them?"),
                        QMessageBox::Discard | QMessageBox::Cancel, this);
        ask.setDefaultButton(QMessageBox::Cancel);
        ask.setEscapeButton(QMessageBox::Cancel);
        runModal(ask);
        if (ask.clickedButton() != ask.button(QMessageBox::Discard))
            return;
    }
    QDialog::reject();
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
    // What the user changed: the cells that differ from the controller's
    // values as this dialog knows them. Only those go over the values the
    // controller has when the job runs; the rest of the settings block
    // (another program's filter, size or edge values) goes back as it is.
    TableCells changed;
    for (auto &[name, value] : tableCells()) {
        if (value != controller_.text(name))
            changed.emplace_back(name, value);
    }
    const WriteTicket ticket = noteWritePosted(WrittenSetting::EdgeValues);
    // The result is the program's too: the main window learns the values
    // the controller was left with even when this dialog is gone by then.
    ControllerThread::instance().postWrite(
        QCoreApplication::instance(),
        [changed] {
            // Sent even when nothing differed; the next status poll shows
            // what the controller made of it.
            WriteSettingsChange([&changed](ControllerState &state) {
                for (const auto &[name, value] : changed)
                    state.setEdgeValue(name, value);
                return true;
            });
            return edgeValuesOf(record());
        },
        [self = QPointer<ParamDialog>(this), ticket](EdgeValues values) {
            const auto &f = values.fields;
            noteWriteRan(WrittenSetting::EdgeValues, ticket,
                         packEdgeValues(f[0], f[1], f[2], f[3], f[4]));
            if (self) {
                self->controller_ = values;
                self->markChangedValues();
            }
        });
}

void ParamDialog::exportConfiguration()
{
    const QString path =
        chooseConfigurationFile(FileRequest::Kind::Save, tr("Save Configuration File."));
    if (path.isEmpty())
        return;
    // The controller's values, not the table's: an edit counts once
    // downloaded. Written by the controller thread, after any DownLoad asked
    // before. The user named the file, so it is written whatever becomes of
    // the dialog, and a file that could not be written is said even then.
    ControllerThread::instance().postWrite(
        QCoreApplication::instance(),
        [file = QFile::encodeName(path).toStdString()] {
            ExportResult result;
            // Read in this hold: another program may have changed a value
            // since the last poll. A controller that does not answer leaves
            // what it last reported.
            ReadStatus();
            result.written = record().exportEdgeValues(file);
            result.controller = edgeValuesOf(record());
            return result;
        },
        [self = QPointer<ParamDialog>(this)](const ExportResult &result) {
            if (self)
                self->controller_ = result.controller;
            if (!result.written)
                showMessage(QMessageBox::Warning, tr("Export"),
                            tr("The Configuration File could not be saved."));
        });
}

#include "moc_ParamDialog.cpp"
