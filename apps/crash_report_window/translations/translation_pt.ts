<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>Relatório de erro</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 encontrou um problema e precisa ser fechado.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;Foi gerado um relatório de erro. Clique em "Enviar relatório" para nos ajudar a analisar a causa do problema e encontrar soluções.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descrição</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>Seu e-mail</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>O formato do seu endereço de e-mail pode estar incorreto</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>Enviar relatório</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>Não enviar</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>Anexar o arquivo de log</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>nenhum caminho do arquivo de despejo</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>nenhum identificador de compilação</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>arquivo de despejo inválido</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>arquivo de despejo não encontrado</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>Erro crítico do relatório de falhas: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>Nenhum serviço de relatórios de falhas está configurado, por isso o relatório fica neste computador. %1 voltará a oferecê-lo no próximo início.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>O aplicativo</translation>
    </message>
</context>
</TS>
