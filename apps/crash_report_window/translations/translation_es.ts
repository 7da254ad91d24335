<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>Informe de error</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 ha encontrado un problema y debe cerrarse.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;Se ha generado un informe de error. Haga clic en «Enviar informe» para ayudarnos a analizar la causa del problema y buscar soluciones.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>Su correo electrónico</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>Es posible que el formato de su dirección de correo electrónico sea incorrecto</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>Enviar informe</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>No enviar</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>Adjuntar el archivo de registro</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>no hay ruta del archivo de volcado</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>no hay identificador de compilación</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>archivo de volcado no válido</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>no se encuentra el archivo de volcado</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>Error crítico del informe de fallos: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>No hay ningún servicio de informes de errores configurado, así que el informe se queda en este equipo. %1 lo ofrecerá de nuevo la próxima vez que se inicie.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>La aplicación</translation>
    </message>
</context>
</TS>
