/*
 * Keeps the one drawing-tool state. The constructor runs once, through getInstance's
 * function-local static, and loads the defaults. The setters only store their value, some with a
 * debug line. Only setUserInteraction also posts a notification, so listeners hear of interaction
 * changes and of nothing else.
 */
#include "QVRedlining/QVRedliningStateManager.h"

#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"

namespace {
// Set by the constructor, so that a second construction trips the assertion in debug builds.
bool g_instanceMade = false;
}  // namespace

QVRedliningStateManager& QVRedliningStateManager::getInstance() {
    // Built on the first call and kept until the program exits; every later call returns this same
    // object.
    static QVRedliningStateManager instance;
    return instance;
}

QVRedliningStateManager::QVRedliningStateManager() {
    Q_ASSERT_X(!g_instanceMade, "QVRedliningStateManager", "Duplication initialization of Singleton");
    g_instanceMade = true;
    // The member initialisers leave the colour as an invalid QColor, so this call is what makes
    // the starting colour opaque red.
    resetToDefaultState();
}

void QVRedliningStateManager::resetToDefaultState() {
    m_currentDrawType = kDrawTypeFreehand;
    m_currentColor = QColor::fromRgbF(1.0, 0.0, 0.0, 1.0);
    m_currentLineWidth = 2.0;
    m_currentLineDashPattern.clear();
    m_currentAlphaValue = 1.0;
    m_paintMode = false;
    m_userInteraction = true;
}

void QVRedliningStateManager::setCurrentDrawType(qint32 drawType) {
    m_currentDrawType = drawType;
}

qint32 QVRedliningStateManager::getCurrentDrawType() const {
    return m_currentDrawType;
}

void QVRedliningStateManager::setCurrentColor(const QColor& color) {
    m_currentColor = color;
}

QColor QVRedliningStateManager::getCurrentColor() const {
    return m_currentColor;
}

void QVRedliningStateManager::setCurrentLineWidth(double width) {
    // %lf prints six decimals, so the default width logs as 2.000000.
    LOG_DEBUG(QString::asprintf("Set Linewidth: %lf", width));
    m_currentLineWidth = width;
}

double QVRedliningStateManager::getCurrentLineWidth() const {
    return m_currentLineWidth;
}

void QVRedliningStateManager::setCurrentLineDashPattern(const QList<qreal>& pattern) {
    m_currentLineDashPattern = pattern;
}

QList<qreal> QVRedliningStateManager::getCurrentLineDashPattern() const {
    return m_currentLineDashPattern;
}

void QVRedliningStateManager::setCurrentAlphaValue(double alpha) {
    LOG_DEBUG(QString::asprintf("Set Alpha: %lf", alpha));
    m_currentAlphaValue = alpha;
}

double QVRedliningStateManager::getCurrentAlphaValue() const {
    return m_currentAlphaValue;
}

void QVRedliningStateManager::setPaintMode(bool paintMode) {
    LOG_DEBUG(QStringLiteral("Set Paint Mode to: %1").arg(paintMode ? 1 : 0));
    m_paintMode = paintMode;
}

bool QVRedliningStateManager::getPaintMode() const {
    return m_paintMode;
}

void QVRedliningStateManager::setUserInteraction(bool userInteraction) {
    LOG_DEBUG(QStringLiteral("Set User Interaction: %1").arg(userInteraction ? 1 : 0));
    m_userInteraction = userInteraction;
    // The notification carries no value; listeners tell enabled from disabled by its name alone.
    core::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(userInteraction ? kUserInteractionEnabledEvent : kUserInteractionDisabledEvent));
}

bool QVRedliningStateManager::getUserInteraction() const {
    return m_userInteraction;
}
