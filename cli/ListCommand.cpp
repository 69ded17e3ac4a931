#include "cli/ListCommand.h"

#include "cli/ExitStatus.h"
#include "cli/FailureLines.h"
#include "cli/Quoted.h"
#include "transport/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// The controller's bytes, kept byte for byte.
QJsonValue toldText(const std::string &text)
{
    if (text.empty())
        return QJsonValue::Null;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string listLines(const std::vector<ListedController> &controllers)
{
    std::string lines;
    for (const ListedController &listed : controllers) {
        // A path, product and ID come from the system or the controller (or a
        // recording edited by hand): escaped, none can act on the terminal.
        lines += shownText(listed.attached.path) + " " + usbIdentity(listed.attached) + " "
                 + modeName(listed.attached);
        if (listed.busy)
            lines += " busy";
        else
            lines += " " + (listed.product.empty() ? std::string("-") : shownText(listed.product)) + " "
                     + (listed.id.empty() ? std::string("-") : shownText(listed.id));
        lines += "\n";
    }
    return lines;
}

std::string listJson(const std::vector<ListedController> &controllers)
{
    QJsonArray array;
    for (const ListedController &listed : controllers) {
        QJsonObject object;
        object["path"] = QString::fromStdString(listed.attached.path);
        object["usb"] = QString::fromStdString(usbIdentity(listed.attached));
        object["mode"] = modeName(listed.attached);
        object["product"] = toldText(listed.product);
        object["id"] = toldText(listed.id);
        object["busy"] = listed.busy;
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

int runList(const CliRequest &request, const CliContext &context)
{
    std::vector<ListedController> controllers;
    // A controller another program is using is left alone: it is listed
    // as busy, never waited for.
    if (!readControllers(context, false, controllers))
        return context.fail(ExitFailed, "interrupted while reading the controllers");
    if (!context.device.empty()) {
        std::vector<ListedController> chosen;
        for (const ListedController &listed : controllers) {
            if (listed.attached.hasPath(context.device) || listed.id == context.device)
                chosen.push_back(listed);
        }
        if (chosen.empty())
            return context.fail(ExitNoController, "no controller with the path or ID "
                                                      + quoted(context.device) + " is attached");
        controllers = chosen;
    }
    context.out << (request.json ? listJson(controllers) : listLines(controllers));
    if (controllers.empty() && !request.json)
        context.say(ExitSuccess, noControllerText(context.program, false));
    // Its "- -" alone would read as a controller that did not answer: the
    // cause is this user's access, and the script learns it by the status.
    int status = ExitSuccess;
    for (const ListedController &listed : controllers) {
        if (listed.openError != 0)
            status = context.fail(ExitNoController,
                                  refusedText(listed.attached.path, listed.openError));
    }
    return status;
}
