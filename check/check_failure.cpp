#include "check/check_failure.h"

namespace {

QString DelayFailureText(const DelayFailure& failure) {
    const QString quoted = QLatin1Char('\'') + failure.text + QLatin1Char('\'');
    switch (failure.cause) {
    case DelayCause::NotAnInteger:
        break;
    case DelayCause::OutOfRange:
        return quoted + QStringLiteral(" is not a valid delay (1 to %1 seconds)")
                            .arg(QString::number(kMaxDelaySeconds));
    }
    return quoted + QStringLiteral(" is not a valid integer value");
}

struct Texts {
    QString operator()(const DelayFailure& failure) const { return DelayFailureText(failure); }
    QString operator()(const HttpFailure& failure) const { return HttpFailureText(failure); }
    QString operator()(const ResponseFailure&) const {
        return QStringLiteral("response: out of memory");
    }
    QString operator()(const FileFailure& failure) const { return FileFailureText(failure); }
};

} // namespace

QString CheckFailureText(const CheckFailure& failure) {
    return std::visit(Texts{}, failure);
}
