import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A window of the app: light theme only, one blue accent, the page colour behind the content.
// The app's window (Main.qml) is one; tests put a single view into one.
ApplicationWindow {
    color: NimbralTheme.page

    Material.theme: Material.Light
    Material.accent: NimbralTheme.accent
    Material.primary: NimbralTheme.accent
    Material.foreground: NimbralTheme.textPrimary
    Material.background: NimbralTheme.page
}
