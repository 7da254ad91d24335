<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>Rapport de bogue</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 a rencontré un problème et doit fermer.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;Un rapport d’erreur a été créé. Cliquez sur « Envoyer le rapport » pour nous aider à analyser la cause du problème et à trouver des solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>Votre adresse e-mail</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>Le format de votre adresse e-mail est peut-être incorrect</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>Envoyer le rapport</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>Ne pas envoyer</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>Joindre le fichier journal</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>aucun chemin de fichier de vidage</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>aucun identifiant de version</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>fichier de vidage incorrect</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>fichier de vidage introuvable</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>Erreur critique du rapport de plantage : %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>Aucun service de rapports de plantage n'est configuré : le rapport reste sur cet ordinateur. %1 le proposera de nouveau à son prochain démarrage.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>L'application</translation>
    </message>
</context>
</TS>
