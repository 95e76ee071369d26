<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>NetworkFailureText</name>
    <message numerus="yes">
        <source>The server did not answer in %n seconds.</source>
        <translation>
            <numerusform>The server did not answer in %n second.</numerusform>
            <numerusform>The server did not answer in %n seconds.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message numerus="yes">
        <source>%n failed.</source>
        <translation>
            <numerusform>%n failed.</numerusform>
            <numerusform>%n failed.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Uploaded %n files</source>
        <translation>
            <numerusform>Uploaded %n file</numerusform>
            <numerusform>Uploaded %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Downloaded %n files</source>
        <translation>
            <numerusform>Downloaded %n file</numerusform>
            <numerusform>Downloaded %n files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UploadConflicts</name>
    <message numerus="yes">
        <source>%n items already exist in “%1”.</source>
        <translation>
            <numerusform>%n item already exists in “%1”.</numerusform>
            <numerusform>%n items already exist in “%1”.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::AccountForm</name>
    <message numerus="yes">
        <source>%n buckets</source>
        <translation>
            <numerusform>%n bucket</numerusform>
            <numerusform>%n buckets</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserStatusBar</name>
    <message numerus="yes">
        <source>%n folders</source>
        <translation>
            <numerusform>%n folder</numerusform>
            <numerusform>%n folders</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n objects</source>
        <translation>
            <numerusform>%n object</numerusform>
            <numerusform>%n objects</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> · %n selected</source>
        <translation>
            <numerusform> · %n selected</numerusform>
            <numerusform> · %n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln found</source>
        <comment>matches of a search</comment>
        <translation>
            <numerusform>%Ln found</numerusform>
            <numerusform>%Ln found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln keys looked at</source>
        <translation>
            <numerusform>%Ln key looked at</numerusform>
            <numerusform>%Ln keys looked at</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln keys</source>
        <comment>looked at by a search</comment>
        <translation>
            <numerusform>%Ln key</numerusform>
            <numerusform>%Ln keys</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::BrowserView</name>
    <message numerus="yes">
        <source>Delete %n items?</source>
        <translation>
            <numerusform>Delete %n item?</numerusform>
            <numerusform>Delete %n items?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleted %n objects</source>
        <translation>
            <numerusform>Deleted %n object</numerusform>
            <numerusform>Deleted %n objects</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files already exist in “%1”.</source>
        <translation>
            <numerusform>%n file already exists in “%1”.</numerusform>
            <numerusform>%n files already exist in “%1”.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::PreviewSummary</name>
    <message numerus="yes">
        <source>%n items</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::TransfersButton</name>
    <message numerus="yes">
        <source>%n active</source>
        <translation>
            <numerusform>%n active</numerusform>
            <numerusform>%n active</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>vandrel::VandrelApp</name>
    <message numerus="yes">
        <source>%n transfers are still running. Quitting stops them.</source>
        <translation>
            <numerusform>%n transfer is still running. Quitting stops it.</numerusform>
            <numerusform>%n transfers are still running. Quitting stops them.</numerusform>
        </translation>
    </message>
</context>
</TS>
