#include "apps/crash_report_window/ReportDialog.h"

#include "apps/crash_report_window/Payload.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace Gvo {

namespace {

constexpr const char* kWarningColour = "#FFB91A";
constexpr int kEmailLength = 128;
constexpr QSize kDialogSize{508, 487};

void setPropertyAndRepolish(QWidget* widget, const char* name, const QVariant& value) {
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

/// The application's settings store, in the group of `prefix` or at the top level.
class EmailSettings {
public:
    EmailSettings(const QString& prefix, QTextStream& diagnostics, const char* emptyGroupLine)
        : m_group(settingsGroupName(prefix)) {
        if (m_group.isEmpty())
            diagnostics << emptyGroupLine << Qt::endl;
        else
            m_settings.beginGroup(m_group);
    }
    ~EmailSettings() {
        if (!m_group.isEmpty()) m_settings.endGroup();
    }
    QSettings& store() { return m_settings; }

private:
    QString m_group;
    QSettings m_settings;
};

} // namespace

ReportDialog::ReportDialog(QTextStream& diagnostics, Tags tags, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_tags(std::move(tags)),
      m_diagnostics(diagnostics) {}

void ReportDialog::on_cancel_clicked() {
    reject();
}

void ReportDialog::on_submit_clicked() {
    accept();
    const QString email = reportEmail();
    const QString description = reportDescription();
    const QString userId = reportUserId();

    Json::Value payload(Json::objectValue);
    payload["product"] = reportProduct().toStdString();
    if (!description.isEmpty()) payload["desc"] = description.toStdString();
    if (!email.isEmpty()) payload["email"] = email.toStdString();
    if (!userId.isEmpty()) payload["orvel_id"] = userId.toStdString();
    payload["attachments"] = Json::Value(Json::objectValue);
    payload["tags"] = tagsToJson();
    completePayload(payload);
    saveEmailSetting(kSettingsPrefix, email, m_diagnostics);
}

Json::Value ReportDialog::tagsToJson() const {
    Json::Value tags(Json::arrayValue);
    for (const auto& [key, value] : m_tags)
        tags.append(QString("%1=%2").arg(key, value).toStdString());
    return tags;
}

CrashReportDialog::CrashReportDialog(QTextStream& diagnostics, const Report& report, QWidget* parent)
    : ReportDialog(diagnostics, report.tags, parent), m_report(report), m_ui(std::make_unique<Ui_CrashReportDialog>()) {
    m_ui->setupUi(this);

    QString email = report.email;
    if (const std::optional<QString> remembered = loadEmailSetting(kSettingsPrefix, diagnostics)) {
        diagnostics << "Using user mail retrieved from the settings." << Qt::endl;
        email = *remembered;
    }
    m_ui->email->setText(email);
    m_ui->label_info->setText(m_ui->label_info->text().arg(report.applicationName));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    m_ui->email->setStyleSheet(
        QString("\n\t\tQLineEdit[error=\"true\"] { border: 1px solid %1 }\n\t\t").arg(kWarningColour));
    m_ui->email_error->setStyleSheet(QString("color: %1").arg(kWarningColour));
    connect(m_ui->email, &QLineEdit::textEdited, this, &CrashReportDialog::updateEmailErrorState);
    updateEmailErrorState();

    if (!report.dumpPath.isEmpty()) {
        const QDir folder = QFileInfo(report.dumpPath).dir();
        for (const QString& name : folder.entryList({"*.log"}, QDir::Files, QDir::Name))
            m_logs.append(folder.filePath(name));
    }
    m_ui->includeLog->setVisible(!m_logs.isEmpty());
}

CrashReportDialog::~CrashReportDialog() = default;

QString CrashReportDialog::reportEmail() const {
    return m_ui->email->text();
}

QString CrashReportDialog::reportDescription() const {
    return m_ui->description->toPlainText();
}

void CrashReportDialog::completePayload(Json::Value& payload) {
    payload["build_id"] = m_report.buildId.toStdString();
    // The same file as adding the attachment and writing the payload, without a second copy of the dump's text.
    writePayloadWithAttachment(payload, "dump.dmp", m_report.dumpPath, m_report.pendingFolder);
    if (!m_ui->includeLog->isChecked())
        for (const QString& log : m_logs)
            QFile::remove(log);
}

void CrashReportDialog::updateEmailErrorState() {
    const bool valid = isValidEmail(m_ui->email->text());
    setPropertyAndRepolish(m_ui->email, "error", !valid);
    m_ui->email_error->setVisible(!valid);
    m_ui->email_no_error->setVisible(valid);
}

bool isValidEmail(const QString& text) {
    static const QRegularExpression pattern(R"(^\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,4}\b$)",
                                            QRegularExpression::CaseInsensitiveOption);
    return text.isEmpty() || pattern.match(text).hasMatch();
}

QString settingsGroupName(const QString& prefix) {
    return prefix.simplified().replace(' ', '_');
}

std::optional<QString> loadEmailSetting(const QString& prefix, QTextStream& diagnostics) {
    EmailSettings settings(prefix, diagnostics, "Empty settings prefix, retrieving settings from global scope.");
    if (!settings.store().contains("email")) return std::nullopt;
    return settings.store().value("email").toString();
}

void saveEmailSetting(const QString& prefix, const QString& value, QTextStream& diagnostics) {
    EmailSettings settings(prefix, diagnostics, "Empty settings prefix, saving settings into global scope.");
    settings.store().setValue("email", value);
}

} // namespace Gvo

void Ui_CrashReportDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName("CrashReportDialog");
    dialog->resize(Gvo::kDialogSize);
    dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName("verticalLayout");
    label_info = new QLabel(dialog);
    label_info->setObjectName("label_info");
    label_info->setTextFormat(Qt::RichText);
    label_info->setAlignment(Qt::AlignCenter);
    label_info->setWordWrap(true);
    verticalLayout->addWidget(label_info);

    auto* gridLayout = new QGridLayout();
    gridLayout->setObjectName("gridLayout");
    descriptionLabel = new QLabel(dialog);
    descriptionLabel->setObjectName("descriptionLabel");
    descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descriptionLabel->setWordWrap(true);
    gridLayout->addWidget(descriptionLabel, 0, 0);
    description = new QPlainTextEdit(dialog);
    description->setObjectName("description");
    description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    description->setTabChangesFocus(true);
    gridLayout->addWidget(description, 0, 1);
    emailLabel = new QLabel(dialog);
    emailLabel->setObjectName("emailLabel");
    emailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(emailLabel, 1, 0);
    email = new QLineEdit(dialog);
    email->setObjectName("email");
    email->setMaxLength(Gvo::kEmailLength);
    gridLayout->addWidget(email, 1, 1);
    email_error = new QLabel(dialog);
    email_error->setObjectName("email_error");
    gridLayout->addWidget(email_error, 2, 1);
    email_no_error = new QLabel(dialog);
    email_no_error->setObjectName("email_no_error");
    gridLayout->addWidget(email_no_error, 3, 1);
    includeLog = new QCheckBox(dialog);
    includeLog->setObjectName("includeLog");
    includeLog->setChecked(true);
    gridLayout->addWidget(includeLog, 4, 1);
    verticalLayout->addLayout(gridLayout);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    submit = new QPushButton(dialog);
    submit->setObjectName("submit");
    horizontalLayout->addWidget(submit);
    cancel = new QPushButton(dialog);
    cancel->setObjectName("cancel");
    horizontalLayout->addWidget(cancel);
    verticalLayout->addLayout(horizontalLayout);

    QWidget::setTabOrder(submit, cancel);
    QWidget::setTabOrder(cancel, description);
    QWidget::setTabOrder(description, email);
    QWidget::setTabOrder(email, includeLog);

    retranslateUi(dialog);
    QMetaObject::connectSlotsByName(dialog);
}

void Ui_CrashReportDialog::retranslateUi(QDialog* dialog) {
    const auto text = [](const char* source) { return QCoreApplication::translate("CrashReportDialog", source); };
    dialog->setWindowTitle(text("Bug Report"));
    label_info->setText(
        text("<html><head/><body><p align=\"center\"><span style=\" font-weight:600;\">%1 has "
             "encountered a problem and needs to close.</span></p><p align=\"center\">An error report "
             "has been generated. Click send report to help us analyze the cause of the problem and "
             "explore solutions.</p></body></html>"));
    descriptionLabel->setText(text("Description"));
    emailLabel->setText(text("Your e-mail"));
    email_error->setText(text("There may be an error in the format of your email address"));
    submit->setText(text("Send report"));
    cancel->setText(text("Don't send"));
    includeLog->setText(text("Attach the log file"));
}
