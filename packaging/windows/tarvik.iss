; Inno Setup 6.3 or later. Saved as UTF-8 with a byte order mark, which ISCC needs to
; read the Turkish letters.
;
; Packs the folder that build_release.sh prepares (Tarvik.exe, the Qt and library DLLs
; beside it, the Qt plugin folders and the resource files) into
; build-release\Tarvik_Setup_<version>.exe at the top of the source tree:
;   ISCC /DAppVersion=1.0.0 [/DStageDir=..\..\build-release\stage\bin] tarvik.iss
;
; Tarvik's updater downloads this installer and starts it either with the path alone (the
; wizard) or with /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS
; /RESTARTAPPLICATIONS. All of these are Setup's own switches; nothing below may ask a
; question that a silent run cannot answer or force a reboot.

#ifndef AppVersion
  #error Pass the version: ISCC /DAppVersion=1.0.0 tarvik.iss
#endif
#ifndef StageDir
  #define StageDir "..\..\build-release\stage\bin"
#endif
#define AppExe "Tarvik.exe"

[Setup]
; Never change AppId: it ties every later version to this installation and its uninstaller.
AppId={{54F479D7-B5D6-4B4A-9ED5-391CA178CC2C}
AppName=Tarvik
AppVersion={#AppVersion}
AppVerName=Tarvik {#AppVersion}
AppPublisher=Zelvoran Yazılım Ltd. Şti.
AppPublisherURL=https://www.zelvoran.com
VersionInfoVersion={#AppVersion}
VersionInfoCompany=Zelvoran Yazılım Ltd. Şti.
VersionInfoDescription=Tarvik Kurulum
VersionInfoProductName=Tarvik
DefaultDirName={autopf}\Tarvik
DisableProgramGroupPage=yes
; An update installs over the existing folder without asking for it again.
DisableDirPage=auto
UsePreviousAppDir=yes
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
PrivilegesRequired=admin
OutputDir=..\..\build-release
OutputBaseFilename=Tarvik_Setup_{#AppVersion}
SetupIconFile=..\..\resources\icons\app_icon.ico
UninstallDisplayIcon={app}\{#AppExe}
UninstallDisplayName=Tarvik
WizardStyle=modern
Compression=lzma2
SolidCompression=yes
; A running Tarvik holds its files open. The Restart Manager closes it before the files
; are replaced (asked in the wizard; without asking under /CLOSEAPPLICATIONS in a silent
; run) and restarts what it closed when allowed (/RESTARTAPPLICATIONS).
CloseApplications=yes
RestartApplications=yes
; No AppMutex: Tarvik's "TarvikAppMutex" only marks a running copy, and a mutex check
; would stop a silent update with a message box instead of letting the Restart Manager
; close the program.

[Languages]
Name: "turkish"; MessagesFile: "compiler:Languages\Turkish.isl"
Name: "english"; MessagesFile: "compiler:Default.isl"

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"; Flags: unchecked

[Files]
; The whole prepared folder: Tarvik.exe, the DLLs, platforms\, styles\, imageformats\
; and the other Qt plugin folders, styles.qss, the theme files and icons\.
Source: "{#StageDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{autoprograms}\Tarvik"; Filename: "{app}\{#AppExe}"; WorkingDir: "{app}"
Name: "{autodesktop}\Tarvik"; Filename: "{app}\{#AppExe}"; WorkingDir: "{app}"; Tasks: desktopicon

[Run]
; The wizard's last page offers to start Tarvik; it runs as the user who started Setup,
; not elevated, so that it finds that user's %APPDATA%.
Filename: "{app}\{#AppExe}"; Description: "{cm:LaunchProgram,Tarvik}"; Flags: nowait postinstall skipifsilent
; A silent update asked to restart the program starts it again. The Restart Manager only
; restarts programs that registered with it, and the updater has already ended Tarvik
; by the time Setup runs.
Filename: "{app}\{#AppExe}"; Flags: nowait runasoriginaluser; Check: RestartAfterSilentUpdate

; The uninstaller removes only what [Files] and [Icons] installed. The user data folder
; %APPDATA%\Tarvik (database, backups, first sign-in credentials, logs) and the window
; settings under HKCU\Software\Zelvoran\Tarvik stay, so a reinstall finds them again.

[Code]
function RestartAfterSilentUpdate: Boolean;
var
  I: Integer;
begin
  Result := False;
  if not WizardSilent then
    Exit;
  for I := 1 to ParamCount do
    if CompareText(ParamStr(I), '/RESTARTAPPLICATIONS') = 0 then
    begin
      Result := True;
      Exit;
    end;
end;
