<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>Segnalazione di errore</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 ha riscontrato un problema e deve chiudersi.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;È stata creata una segnalazione di errore. Fai clic su «Invia segnalazione» per aiutarci ad analizzare la causa del problema e a trovare soluzioni.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descrizione</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>La tua e-mail</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>Il formato del tuo indirizzo e-mail potrebbe essere errato</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>Invia segnalazione</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>Non inviare</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>Allega il file di log</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>nessun percorso del file di dump</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>nessun identificativo di build</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>file di dump non valido</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>file di dump non trovato</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>Errore critico del segnalatore di arresti anomali: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>Nessun servizio di segnalazione degli arresti anomali è configurato, quindi il rapporto resta su questo computer. %1 lo proporrà di nuovo al prossimo avvio.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>L'applicazione</translation>
    </message>
</context>
</TS>
