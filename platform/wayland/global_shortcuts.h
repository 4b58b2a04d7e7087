// Keys for the whole desktop through the desktop portal's GlobalShortcuts (KDE Plasma has it).
//
// The program does not grab keys there: it names its shortcuts, with the keys it would like, in a
// portal session, and the desktop binds them as it and its user decide (KDE asks the user the
// first time and lets them choose other keys later in its settings). A press arrives as the
// portal's Activated signal with the shortcut's name. The portal binds all of a session's
// shortcuts in one call and binds a session only once, so a changed set is bound in a new
// session.
#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "platform/wayland/portal_request.h"

inline const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The key as the shortcuts format of the portal writes it ("CTRL+F11", "CTRL+ALT+s",
// "LOGO+Print"): modifiers first, in upper case, then the key's XKB keysym name. Empty when the
// combination is no key at all (empty, a modifier alone) or its key has no keysym name.
QString XdgTrigger(QKeyCombination key);

struct PortalShortcut {
    QString id;           // stays the same from run to run: the desktop keeps the user's key by it
    QString description;  // what the desktop shows beside it
    QString trigger;      // the key the program would like (XdgTrigger), or empty
    bool operator==(const PortalShortcut&) const = default;
};

class GlobalShortcuts : public QObject {
    Q_OBJECT
  public:
    // activated gets the id of a shortcut pressed; report gets, in Chinese, what the desktop did
    // with a set (bound, with its keys where it says them; refused; failed).
    GlobalShortcuts(std::function<void(const QString& id)> activated,
                    std::function<void(const QString& text)> report, int timeoutMs);
    ~GlobalShortcuts() override;

    // Replaces the bound set with shortcuts: closes the session of the old set and binds the new
    // one in a session of its own, from the event loop. An empty set only closes the session.
    void Bind(std::vector<PortalShortcut> shortcuts);
    // The set last handed to Bind; empty again once the desktop closed its session.
    const std::vector<PortalShortcut>& Shortcuts() const { return shortcuts_; }

  private slots:
    void OnActivated(const QDBusMessage& message);
    void OnShortcutsChanged(const QDBusMessage& message);
    void OnSessionClosed(const QDBusMessage& message);

  private:
    void CloseSession();
    void Start(PortalRequest* request, const QString& method, QVariantList args,
               QVariantMap options, std::function<void(const PortalResult&)> then);
    void Created(const PortalResult& result);
    void BoundOrListed(const PortalResult& result, bool listed);
    QString Failure(const PortalResult& result) const;

    std::function<void(const QString&)> activated_;
    std::function<void(const QString&)> report_;
    int timeoutMs_;
    std::vector<PortalShortcut> shortcuts_;
    QString session_;
    // The request under way: CreateSession, BindShortcuts or ListShortcuts. Replacing it closes it.
    std::unique_ptr<PortalRequest> request_;
};
