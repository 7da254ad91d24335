<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>Fehlerbericht</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 ist auf ein Problem gestoßen und muss beendet werden.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;Ein Fehlerbericht wurde erstellt. Klicken Sie auf „Bericht senden“, damit wir die Ursache des Problems untersuchen und Lösungen finden können.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>Ihre E-Mail-Adresse</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>Das Format Ihrer E-Mail-Adresse ist möglicherweise fehlerhaft</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>Bericht senden</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>Nicht senden</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>Protokolldatei anhängen</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>kein Pfad zur Speicherabbilddatei</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>keine Build-ID</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>ungültige Speicherabbilddatei</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>Speicherabbilddatei nicht gefunden</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>Schwerer Fehler des Absturzberichts: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>Es ist kein Absturzdienst eingerichtet, daher bleibt der Bericht auf diesem Rechner. %1 bietet ihn beim nächsten Start erneut an.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>Die Anwendung</translation>
    </message>
</context>
</TS>
