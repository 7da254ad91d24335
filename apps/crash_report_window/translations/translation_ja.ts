<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>バグレポート</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 で問題が発生したため、終了する必要があります。&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;エラーレポートが作成されました。「レポートを送信」をクリックして、問題の原因の分析と解決策の検討にご協力ください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>説明</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>メールアドレス</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>メールアドレスの形式に誤りがある可能性があります</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>レポートを送信</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>送信しない</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>ログファイルを添付する</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>ダンプファイルのパスがありません</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>ビルド ID がありません</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>ダンプファイルが正しくありません</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>ダンプファイルが見つかりません</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>クラッシュレポーターの重大なエラー: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>クラッシュサービスが設定されていないため、レポートはこのコンピューターに残ります。%1 は次回の起動時にもう一度レポートを提示します。</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>アプリケーション</translation>
    </message>
</context>
</TS>
