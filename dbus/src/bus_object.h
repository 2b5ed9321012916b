// The exported object. Its slots are the interface's methods (QtDBus exports them by their
// signatures); a refusal replies with an error through QDBusContext instead of the return value.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <array>

namespace kavrel::ui {
class Hub;
}

namespace kavrel::dbus {

class BusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.kavrel.Kavrel1")

public:
    explicit BusObject(ui::Hub& hub);

    // A profile combo's selection changed (the user, a program link or a call).
    void profileSelected(const QString& comboName);
    // Follows the devices' connections for DeviceChanged.
    void startWatching();

public Q_SLOTS:
    QVariantMap GetDevice(const QString& device);

    QStringList ListProfiles(const QString& device, const QString& kind, int& selected, QStringList& programs);
    void SelectProfile(const QString& device, const QString& kind, const QString& name);
    QString AddProfile(const QString& device, const QString& kind);
    QString CopyProfile(const QString& device, const QString& kind, const QString& name);
    void RenameProfile(const QString& device, const QString& kind, const QString& name, const QString& newName);
    void DeleteProfile(const QString& device, const QString& kind, const QString& name);
    void ResetProfile(const QString& device, const QString& kind, const QString& name);
    QString ImportProfile(const QString& device, const QString& kind, const QString& name, const QString& path);
    void ExportProfile(const QString& device, const QString& kind, const QString& name, const QString& path);

    QVariantMap GetMousePerformance();
    void SetDpi(int level, int dpi);
    void SetDpiColour(int level, const QString& colour);
    void SetReportRate(int hertz);
    void SetLiftOff(const QString& height);
    void SetLineCorrection(bool on);
    void SetOnboardProfile(int profile);
    void SetPointerSpeed(int speed);
    void SetWheelLines(int lines);

    QVariantMap GetLighting(const QString& device);
    void SetLighting(const QString& device, const QString& property, const QString& value);

    void WriteKeys(const QString& device);

Q_SIGNALS:
    void DeviceChanged(const QString& device, bool connected, uint productId);
    void ActiveProfileChanged(const QString& device, const QString& kind, const QString& name, int position);

private:
    void pollDevices();

    ui::Hub& hub_;
    QTimer poll_;
    std::array<bool, 3> connected_{};
};

} // namespace kavrel::dbus
