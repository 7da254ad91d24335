<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>错误报告</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 遇到问题，需要关闭。&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;已生成错误报告。请点击“发送报告”，帮助我们分析问题的原因并寻找解决办法。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>您的电子邮件</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>您的电子邮件地址格式可能有误</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>发送报告</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>不发送</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>附加日志文件</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>没有转储文件路径</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>没有构建 ID</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>转储文件无效</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>未找到转储文件</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>崩溃报告程序严重错误：%1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>未设置崩溃报告服务，因此报告将保留在此计算机上。%1 会在下次启动时再次提供该报告。</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>应用程序</translation>
    </message>
</context>
</TS>
