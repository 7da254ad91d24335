<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>CrashReportDialog</name>
    <message>
        <source>Bug Report</source>
        <translation>버그 보고</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1 has encountered a problem and needs to close.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;An error report has been generated. Click send report to help us analyze the cause of the problem and explore solutions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align="center"&gt;&lt;span style=" font-weight:600;"&gt;%1에 문제가 발생하여 종료해야 합니다.&lt;/span&gt;&lt;/p&gt;&lt;p align="center"&gt;오류 보고서가 생성되었습니다. 문제의 원인을 분석하고 해결책을 찾을 수 있도록 "보고서 보내기"를 클릭해 주세요.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>설명</translation>
    </message>
    <message>
        <source>Your e-mail</source>
        <translation>이메일 주소</translation>
    </message>
    <message>
        <source>There may be an error in the format of your email address</source>
        <translation>이메일 주소 형식이 잘못되었을 수 있습니다</translation>
    </message>
    <message>
        <source>Send report</source>
        <translation>보고서 보내기</translation>
    </message>
    <message>
        <source>Don't send</source>
        <translation>보내지 않음</translation>
    </message>
    <message>
        <source>Attach the log file</source>
        <translation>로그 파일 첨부</translation>
    </message>
    <message>
        <source>no dump file path</source>
        <translation>덤프 파일 경로가 없습니다</translation>
    </message>
    <message>
        <source>no build id</source>
        <translation>빌드 ID가 없습니다</translation>
    </message>
    <message>
        <source>bad dump file</source>
        <translation>잘못된 덤프 파일입니다</translation>
    </message>
    <message>
        <source>dump file not found</source>
        <translation>덤프 파일을 찾을 수 없습니다</translation>
    </message>
    <message>
        <source>Crash reporter critical error: %1</source>
        <translation>충돌 보고기 심각한 오류: %1</translation>
    </message>
    <message>
        <source>No crash service is set up, so the report stays on this machine. %1 offers it again when it next starts.</source>
        <translation>충돌 보고 서비스가 설정되어 있지 않아 보고서는 이 컴퓨터에 남아 있습니다. %1은(는) 다음에 시작할 때 보고서를 다시 제안합니다.</translation>
    </message>
    <message>
        <source>The application</source>
        <translation>응용 프로그램</translation>
    </message>
</context>
</TS>
