// Temporary minimal agent so that the app links while the full agent (file watching, delegate reports) is written
// elsewhere: it reads the state file once per start() or reload() and never calls its delegate. The full
// implementation replaces this file as a whole.
#include "platform/device/EmmSdk.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace device {

EmmSdk& EmmSdk::shared() {
    static EmmSdk* agent = new EmmSdk;
    return *agent;
}

void EmmSdk::initialise(EmmSdkDelegate* delegate) {
    if (!m_delegate) {
        m_delegate = delegate;
    }
}

void EmmSdk::start(const QString& stateFile) {
    m_file = stateFile;
    reload();
}

void EmmSdk::reload() {
    QFile file(m_file);
    if (m_file.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return;
    }
    const QJsonObject state = document.object();
    if (state.value(QStringLiteral("ready")).isBool()) {
        m_ready = state.value(QStringLiteral("ready")).toBool();
    }
    if (state.value(QStringLiteral("authorizationState")).isDouble()) {
        m_state = state.value(QStringLiteral("authorizationState")).toInt();
    }
    if (state.value(QStringLiteral("configuration")).isObject()) {
        m_configuration = state.value(QStringLiteral("configuration")).toObject().toVariantMap();
    }
}

QString EmmSdk::productName() {
    return QStringLiteral("Device management");
}

void EmmSdk::acknowledge(EmmChange change, int result, const QString&) {
    m_acknowledgements.emplace_back(change, result);
}

void EmmSdk::_reset() {
    m_delegate = nullptr;
    m_file.clear();
    m_ready = false;
    m_state = kUnauthorized;
    m_message.clear();
    m_configuration.clear();
    m_acknowledgements.clear();
}

}  // namespace device
