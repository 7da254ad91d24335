#pragma once

#include <json/value.h>
#include <QDialog>
#include <QString>
#include <QTextStream>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Gvo {

using Tags = std::map<QString, QString>;

/// The report dialog that any report shares: it builds the common part of the payload from what its subclass
/// supplies when the user sends it.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(QTextStream& diagnostics, Tags tags, QWidget* parent = nullptr);

protected:
    virtual QString reportProduct() const = 0;
    virtual QString reportEmail() const = 0;
    virtual QString reportUserId() const = 0;
    virtual QString reportDescription() const = 0;
    virtual void completePayload(Json::Value& payload) {}

    QTextStream& diagnostics() const { return m_diagnostics; }

private slots:
    void on_cancel_clicked();
    void on_submit_clicked();

private:
    Json::Value tagsToJson() const;

    Tags m_tags;
    QTextStream& m_diagnostics;
};

} // namespace Gvo

/// The crash dialog's widgets, built in code.
class Ui_CrashReportDialog {
public:
    QLabel* label_info;
    QLabel* descriptionLabel;
    QPlainTextEdit* description;
    QLabel* emailLabel;
    QLineEdit* email;
    QLabel* email_error;
    QLabel* email_no_error;
    /// Ticked at first; shown only when the report holds a log.
    QCheckBox* includeLog;
    QPushButton* submit;
    QPushButton* cancel;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

namespace Gvo {

/// Tells the user that the application crashed and asks what happened; "Send report" writes the payload with the
/// compressed dump into the pending folder. The logs that the report holds beside its dump are sent with it only while
/// their box stays ticked: sending with it cleared deletes them from the report.
class CrashReportDialog final : public ReportDialog {
    Q_OBJECT
public:
    struct Report {
        QString product;
        QString dumpPath;
        QString pendingFolder;
        QString applicationName;
        QString buildId;
        QString email;
        QString userId;
        Tags tags;
        /// False when no crash service is set up: a report that the user sends stays on this machine.
        bool crashServiceSetUp = true;
    };

    CrashReportDialog(QTextStream& diagnostics, const Report& report, QWidget* parent = nullptr);
    ~CrashReportDialog() override;

    const Ui_CrashReportDialog& ui() const { return *m_ui; }

private:
    QString reportProduct() const override { return m_report.product; }
    QString reportEmail() const override;
    QString reportUserId() const override { return m_report.userId; }
    QString reportDescription() const override;
    void completePayload(Json::Value& payload) override;
    void updateEmailErrorState();

    Report m_report;
    /// The ".log" files beside the dump.
    QStringList m_logs;
    std::unique_ptr<Ui_CrashReportDialog> m_ui;
};

/// Empty text passes; otherwise the whole text must look like an address with a last part of two to four letters.
bool isValidEmail(const QString& text);

/// White space simplified, blanks as "_".
QString settingsGroupName(const QString& prefix);
std::optional<QString> loadEmailSetting(const QString& prefix, QTextStream& diagnostics);
void saveEmailSetting(const QString& prefix, const QString& value, QTextStream& diagnostics);

inline constexpr const char* kSettingsPrefix = "formwell";

} // namespace Gvo
