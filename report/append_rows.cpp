#include "report/append_rows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The name the function goes by on the window of the view's world. The world
// gets a new window with every document, so a page the view loads has the
// function from its start, and nothing of an earlier page.
constexpr QLatin1StringView kFunctionName("indexcheckAppendRows");

// The answer of a call to a page without the function: no answer of the
// function's own.
constexpr QLatin1StringView kNoFunction("no function");

} // namespace

QWebEngineScript AppendRowsScript() {
    QFile file(QStringLiteral(":/report/append_rows.js"));
    // Built into the program; a missing resource is a broken build.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the report view's script is missing from the build");
    QWebEngineScript script;
    script.setName(kFunctionName);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(
        QStringLiteral("window.%1 = %2;").arg(kFunctionName, QString::fromUtf8(file.readAll())));
    return script;
}

QString AppendRowsCall(const QByteArray& rows, int before, int after) {
    // The rows go as a JSON string, never as script source, so no text of a
    // row can run as script.
    const QJsonArray arguments = {QString::fromUtf8(rows), before, after};
    return QStringLiteral("typeof window.%1 === 'function' ? window.%1.apply(null, %2) : '%3'")
        .arg(kFunctionName,
             QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)),
             kNoFunction);
}

AppendAnswer AppendAnswerOf(const QVariant& answer) {
    if (answer.typeId() == QMetaType::QString && answer.toString() == kNoFunction)
        return AppendAnswer::NoFunction;
    // No answer at all (the renderer ended, say) is no rows in.
    return answer.toBool() ? AppendAnswer::Added : AppendAnswer::Refused;
}
