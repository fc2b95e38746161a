; The Windows installer, in French, for all users or for the current user only:
; - for all users (an administrator's choice, /AllUsers on a silent install's command line): the
;   programs in Program Files\Tarvelin, the shortcut in every user's Start menu, the entries in
;   HKLM, and on request the machine's PATH;
; - for me only (no administrator needed, /CurrentUser): the programs in
;   %LOCALAPPDATA%\Programs\Tarvelin, the shortcut in the user's Start menu, the entries in HKCU,
;   and on request the user's PATH.
; Both programs, a Start-menu shortcut, "Open with" for .txt and .csv files and an uninstaller
; listed among the installed programs; tarvelin-convert on the PATH when asked (unchecked, or
; /PATH on the command line). The uninstaller removes what its mode added, only that; the
; user's remembered directory (HKCU\Software\Tarvelin) is the user's and stays.
;
; One Tarvelin at a time: installing again, or a later version, replaces the install of the same
; scope in place (in its folder, or moved to the folder chosen); an install in the other scope is
; removed first when the user agrees (silently: with /ReplaceOther), and an install by the MSI
; package is left to the MSI. Neither the installer nor the uninstaller goes on while a program
; it would replace or remove runs. Silent runs that stop say why on standard error and leave with
; an exit code of their own (below), for deployment scripts.
;   makensis -DBUILD_DIR=<build-windows> -DOUTFILE=<setup.exe> -DVERSION=<2.0> tarvelin.nsi
Unicode true
; A 64-bit installer for the 64-bit programs: it sees the 64-bit Program Files and registry.
Target amd64-unicode

!define PRODUCT "Tarvelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin"
; "Open with" for exports, without taking over the default program of their types.
!define APPLICATION_KEY "Software\Classes\Applications\tarvelin.exe"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; Where the MSI package (tarvelin.wxs) records its install, in HKLM or HKCU.
!define MSI_KEY "Software\Tarvelin\Installation"
; Where Windows Installer lists a product, under its ProductCode.
!define MSI_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!searchparse "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR

; Exit codes besides NSIS's own (0 done, 1 cancelled by the user, 2 stopped by the script).
!define EXIT_RUNNING 3
!define EXIT_OTHER_SCOPE 4
!define EXIT_MSI 5

; With a certificate given in the environment (sign.sh says how), the packed programs, the
; uninstaller and this installer are signed; without one, sign.sh only copies the programs.
; makensis runs in this script's folder.
!define SIGN 'bash sign.sh'
; The copies packed, in a folder of their own (a test's -DPROGRAMS=<folder>, for one).
!ifndef PROGRAMS
    !define PROGRAMS "${BUILD_DIR}/nsis-programs"
!endif
!system '${SIGN} --copy "${PROGRAMS}" "${BUILD_DIR}/tarvelin.exe" "${BUILD_DIR}/tarvelin-convert.exe"' = 0
!finalize '${SIGN} "%1"' = 0
!uninstfinalize '${SIGN} "%1"' = 0

; An administrator is offered both modes, anyone else the current user's; the uninstaller
; takes the mode its install recorded.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
; Installing again offers the folder of the install it replaces.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
    "Seul un administrateur peut installer ${PRODUCT} pour tous les utilisateurs de cet ordinateur."
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
; MultiUser.nsh has declared StrStr already.
${UnStrRep}

Name "${PRODUCT} ${VERSION}"
Caption "Installation de ${PRODUCT} ${VERSION}"
UninstallCaption "Désinstallation de ${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
; Drawn at the monitor's scale rather than stretched by Windows.
ManifestDPIAware true
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
; NSIS writes sizes with a decimal point; the folder page says it in French instead.
SpaceTexts none

!define MUI_ICON "${BUILD_DIR}\..\win32\tarvelin.ico"
!define MUI_UNICON "${BUILD_DIR}\..\win32\tarvelin.ico"
; The program's icon on a plain band, fitted to the page at any scale.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${BUILD_DIR}\..\packaging\windows\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
; Escape, or the close button, asks before leaving.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; Before the mouse points at a component, the box says what there is to choose.
!define MUI_COMPONENTSPAGE_TEXT_DESCRIPTION_INFO \
    "Tarvelin s'installe toujours ; la ligne de commande est au choix."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Lancer ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowRequiredSpace
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${PRODUCT}"

Section "Tarvelin" SectionProgram
    SectionIn RO
    ; Before anything is written: a refusal leaves the machine as it was.
    Call RefuseMsiInstall
    Call WaitUntilClosed
    Call RemoveOtherScope
    Call MoveFromFormerFolder
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}/tarvelin.exe"
    File "${PROGRAMS}/tarvelin-convert.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tarvelin.exe"

    ; SHCTX: HKLM for all users, HKCU for the current user, as the mode chose.
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvelin.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
        '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
        '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

    WriteRegStr SHCTX "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr SHCTX "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tarvelin.exe" "%1"'
    WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".txt" ""
    WriteRegStr SHCTX "${APPLICATION_KEY}\SupportedTypes" ".csv" ""
    WriteRegStr SHCTX "Software\Classes\.txt\OpenWithList\tarvelin.exe" "" ""
    WriteRegStr SHCTX "Software\Classes\.csv\OpenWithList\tarvelin.exe" "" ""
SectionEnd

; The PATH of the mode's scope, so that tarvelin-convert runs from any command prompt.
Section /o "Ligne de commande" SectionPath
    Call ReadPath
    ${StrStr} $1 ";$0;" ";$INSTDIR;"
    ${If} $1 == ""
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        Call WritePath
    ${EndIf}
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
SectionEnd

; Last: what the programs take on the disk, for the list of installed programs.
Section "-EstimatedSize"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} \
        "La fenêtre et tarvelin-convert, un raccourci dans le menu Démarrer, « Ouvrir avec » \
        pour les fichiers .txt et .csv."
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} \
        "tarvelin-convert dans le PATH : il se lance de toute invite de commandes."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro MULTIUSER_INIT
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PATH" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SectionPath}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

!macro IF_RUNNING NAME
    ${If} $R0 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        FileOpen $R3 "$INSTDIR\${NAME}" a
        ${If} ${Errors}
            StrCpy $R0 "${NAME}"
        ${Else}
            FileClose $R3
        ${EndIf}
    ${EndIf}
!macroend

!macro STOPPING PREFIX WHAT
; Pops a message and an exit code: says the message (in a message box, or on standard error when
; silent, where a deployment script's log finds it) and leaves with the code.
Function ${PREFIX}Refuse
    Pop $R9
    Pop $R8
    ${If} ${Silent}
        Push $R9
        Call ${PREFIX}WriteError
    ${Else}
        MessageBox MB_OK|MB_ICONSTOP "$R9"
    ${EndIf}
    SetErrorLevel $R8
    Quit
FunctionEnd

; Pops a line for standard error, written in UTF-8 when the caller gave one (a redirection).
Function ${PREFIX}WriteError
    Pop $R7
    StrCpy $R7 "${PRODUCT} : $R7$\r$\n"
    System::Call 'kernel32::GetStdHandle(i -12) p .R6'
    ${If} $R6 != 0
    ${AndIf} $R6 != -1
        System::Alloc 8192
        Pop $R5
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R7, i -1, p R5, i 8192, p 0, p 0) i .R4'
        ${If} $R4 > 1
            IntOp $R4 $R4 - 1
            System::Call 'kernel32::WriteFile(p R6, p R5, i R4, *i .R3, p 0)'
        ${EndIf}
        System::Free $R5
    ${EndIf}
FunctionEnd

; $R0: the first of the programs in $INSTDIR that runs, or "". Windows refuses to open a running
; program's file for writing, whoever runs it and in whatever session: a surer sign than a
; window's title, and one that needs no plugin.
Function ${PREFIX}FindRunning
    StrCpy $R0 ""
    !insertmacro IF_RUNNING tarvelin.exe
    !insertmacro IF_RUNNING tarvelin-convert.exe
FunctionEnd

; Asks to close Tarvelin until it is closed, or stops when the user cancels; silently, stops at
; once rather than wait for someone who may not be there.
Function ${PREFIX}WaitUntilClosed
    retry:
    Call ${PREFIX}FindRunning
    ${If} $R0 != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "${PRODUCT} est ouvert ($INSTDIR\$R0).$\r$\nFermez-le, puis cliquez sur Réessayer ; \
            Annuler arrête ${WHAT} sans rien changer." /SD IDCANCEL IDRETRY retry
        Push ${EXIT_RUNNING}
        Push "${PRODUCT} est ouvert ($INSTDIR\$R0) : fermez-le, puis relancez ${WHAT}. Rien n'a été modifié."
        Call ${PREFIX}Refuse
    ${EndIf}
FunctionEnd
!macroend
!insertmacro STOPPING "" "l'installation"
!insertmacro STOPPING "un." "la désinstallation"

; $R0: the folder of the MSI package's install that ROOT's key records, when it is still there
; (tarvelin.exe in the folder, or the product among the installed programs), else unchanged. A
; key whose install is gone, as an uninstall under Wine has left, is no install; nor are the
; programs of this installer's own install in the folder a key names (Wine's msiexec, given
; ALLUSERS="" with its quotes, installs in Program Files with the key in HKCU). Wine lists a
; product installed for one user under HKLM: both hives are asked.
!macro FIND_MSI_INSTALL ROOT
    ReadRegStr $R1 ${ROOT} "${MSI_KEY}" "Folder"
    ReadRegStr $R2 ${ROOT} "${MSI_KEY}" "ProductCode"
    StrCpy $R3 ""
    ${If} $R2 != ""
        ReadRegStr $R3 HKLM "${MSI_UNINSTALL_KEY}\$R2" "DisplayName"
        ${If} $R3 == ""
            ReadRegStr $R3 HKCU "${MSI_UNINSTALL_KEY}\$R2" "DisplayName"
        ${EndIf}
    ${EndIf}
    ; The folder as this installer writes its own, without the final backslash.
    StrCpy $R4 $R1 1 -1
    ${If} $R4 == "\"
        StrCpy $R1 $R1 -1
    ${EndIf}
    ReadRegStr $R4 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $R5 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R1 != ""
        ${If} $R3 != ""
            StrCpy $R0 $R1
        ${ElseIf} ${FileExists} "$R1\tarvelin.exe"
        ${AndIf} $R1 != $R4
        ${AndIf} $R1 != $R5
            StrCpy $R0 $R1
        ${EndIf}
    ${EndIf}
!macroend

; The MSI package keeps what it installed to itself: this installer neither replaces nor
; removes it, as the package refuses to go over this installer's install.
Function RefuseMsiInstall
    StrCpy $R0 ""
    !insertmacro FIND_MSI_INSTALL HKLM
    ${If} $R0 == ""
        !insertmacro FIND_MSI_INSTALL HKCU
    ${EndIf}
    ${If} $R0 != ""
        Push ${EXIT_MSI}
        Push "${PRODUCT} est déjà installé par son paquet MSI, dans $R0. Installez la nouvelle \
            version avec le paquet MSI, ou désinstallez-le d'abord (Applications installées, ou \
            msiexec /x)."
        Call Refuse
    ${EndIf}
FunctionEnd

; Runs the uninstaller of the install in folder $R0 of mode $R1 (AllUsers or CurrentUser) and
; waits for it: a copy outside the folder run with _?=, the only way to hear its exit code.
; $R3: "" when the install is gone, else why not.
Function RunUninstaller
    InitPluginsDir
    CreateDirectory "$PLUGINSDIR\former"
    CopyFiles /SILENT "$R0\uninstall.exe" "$PLUGINSDIR\former"
    ClearErrors
    ExecWait '"$PLUGINSDIR\former\uninstall.exe" /$R1 /S _?=$R0' $R3
    ${If} ${Errors}
        StrCpy $R3 "son programme de désinstallation ne s'est pas lancé"
    ${ElseIf} $R3 == ${EXIT_RUNNING}
        StrCpy $R3 "${PRODUCT} y est ouvert ; fermez-le"
    ${ElseIf} $R3 != 0
        StrCpy $R3 "son programme de désinstallation a échoué (code $R3)"
    ; An uninstaller older than this one may say it succeeded with a program left.
    ${ElseIf} ${FileExists} "$R0\tarvelin.exe"
    ${OrIf} ${FileExists} "$R0\tarvelin-convert.exe"
        StrCpy $R3 "des programmes sont restés dans $R0"
    ${Else}
        StrCpy $R3 ""
        ; Run with _?=, the uninstaller leaves itself and its folder.
        Delete "$R0\uninstall.exe"
        RMDir "$R0"
    ${EndIf}
    Delete "$PLUGINSDIR\former\uninstall.exe"
FunctionEnd

; One scope at a time: an install in the other scope goes first, if the user agrees (silently,
; if /ReplaceOther asks for it); otherwise nothing changes.
Function RemoveOtherScope
    ${If} $MultiUser.InstallMode == "AllUsers"
        ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        StrCpy $R1 "CurrentUser"
        StrCpy $R2 "pour l'utilisateur actuel seulement"
    ${Else}
        ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        StrCpy $R1 "AllUsers"
        StrCpy $R2 "pour tous les utilisateurs"
    ${EndIf}
    ${If} $R0 == ""
        Return
    ${EndIf}
    ${If} $R1 == "AllUsers"
    ${AndIf} $MultiUser.Privileges != "Admin"
    ${AndIf} $MultiUser.Privileges != "Power"
        Push ${EXIT_OTHER_SCOPE}
        Push "${PRODUCT} est déjà installé $R2, dans $R0 : cette installation-là sert aussi à \
            l'utilisateur actuel. Seul un administrateur peut la désinstaller."
        Call Refuse
    ${EndIf}
    ${If} ${Silent}
        ${GetParameters} $R4
        ClearErrors
        ${GetOptions} $R4 "/ReplaceOther" $R5
        ${If} ${Errors}
            Push ${EXIT_OTHER_SCOPE}
            Push "${PRODUCT} est déjà installé $R2, dans $R0. Une seule installation à la fois : \
                désinstallez-la d'abord, ou ajoutez /ReplaceOther pour qu'elle le soit avant \
                celle-ci. Rien n'a été modifié."
            Call Refuse
        ${EndIf}
    ${Else}
        MessageBox MB_YESNO|MB_ICONQUESTION \
            "${PRODUCT} est déjà installé $R2, dans $R0.$\r$\nUne seule installation à la fois : \
            la désinstaller maintenant, puis continuer ?$\r$\nNon arrête l'installation sans rien \
            changer." IDYES remove
        SetErrorLevel ${EXIT_OTHER_SCOPE}
        Quit
        remove:
    ${EndIf}
    DetailPrint "Désinstallation de ${PRODUCT} dans $R0"
    Call RunUninstaller
    ${If} $R3 != ""
        Push ${EXIT_OTHER_SCOPE}
        Push "${PRODUCT} installé $R2, dans $R0, n'a pas pu être désinstallé : $R3."
        Call Refuse
    ${EndIf}
FunctionEnd

; The same scope's install, moved: when another folder is chosen, the former one is uninstalled
; first, so that one entry, one shortcut and one PATH entry remain.
Function MoveFromFormerFolder
    ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == ""
    ${OrIf} $R0 == $INSTDIR
        Return
    ${EndIf}
    ${IfNot} ${FileExists} "$R0\uninstall.exe"
        Return
    ${EndIf}
    StrCpy $R1 $MultiUser.InstallMode
    DetailPrint "Désinstallation de ${PRODUCT} dans $R0"
    Call RunUninstaller
    ${If} $R3 != ""
        Push ${EXIT_RUNNING}
        Push "${PRODUCT}, dans $R0, n'a pas pu être désinstallé : $R3."
        Call Refuse
    ${EndIf}
FunctionEnd

; $0: the PATH of the mode's scope, the machine's or the user's.
!macro READ_PATH PREFIX
Function ${PREFIX}ReadPath
    ${If} $MultiUser.InstallMode == "AllUsers"
        ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
    ${Else}
        ReadRegStr $0 HKCU "Environment" "Path"
    ${EndIf}
FunctionEnd

; Writes $0 as that PATH, or removes the user's when it is empty, and tells running programs.
Function ${PREFIX}WritePath
    ${If} $MultiUser.InstallMode == "AllUsers"
        WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" "$0"
    ${ElseIf} $0 == ""
        DeleteRegValue HKCU "Environment" "Path"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$0"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
FunctionEnd
!macroend
!insertmacro READ_PATH ""
!insertmacro READ_PATH "un."

; "686,0 Ko": the space the chosen components need, in French form.
Function ShowRequiredSpace
    SectionGetSize ${SectionProgram} $0
    ${If} ${SectionIsSelected} ${SectionPath}
        SectionGetSize ${SectionPath} $1
        IntOp $0 $0 + $1
    ${EndIf}
    StrCpy $1 "Ko"
    ${If} $0 >= 1024
        IntOp $2 $0 % 1024
        IntOp $0 $0 / 1024
        StrCpy $1 "Mo"
    ${Else}
        StrCpy $2 0
    ${EndIf}
    IntOp $2 $2 * 10
    IntOp $2 $2 / 1024
    FindWindow $3 "#32770" "" $HWNDPARENT
    GetDlgItem $3 $3 1023
    SendMessage $3 ${WM_SETTEXT} 0 "STR:Espace requis : $0,$2 $1"
    ShowWindow $3 ${SW_SHOW}
FunctionEnd

; As the user who started the installer, not as the administrator it may have become.
Function StartProgram
    ${If} $MultiUser.InstallMode == "AllUsers"
        Exec '"$WINDIR\explorer.exe" "$INSTDIR\tarvelin.exe"'
    ${Else}
        Exec '"$INSTDIR\tarvelin.exe"'
    ${EndIf}
FunctionEnd

; The checks that may stop are made in sections: an exit code set in .onInit is lost.
Section "Uninstall"
    Call un.WaitUntilClosed
    ; The programs go first: should one be held after all, the install stays whole in the
    ; system's eyes (entry, shortcut, uninstaller) and can be uninstalled again.
    Delete "$INSTDIR\tarvelin.exe"
    Delete "$INSTDIR\tarvelin-convert.exe"
    ${If} ${FileExists} "$INSTDIR\tarvelin.exe"
    ${OrIf} ${FileExists} "$INSTDIR\tarvelin-convert.exe"
        Push ${EXIT_RUNNING}
        Push "Les programmes de $INSTDIR n'ont pas pu être supprimés : fermez ${PRODUCT}, puis \
            relancez la désinstallation."
        Call un.Refuse
    ${EndIf}
    ; Only what the installer added to the PATH goes.
    ReadRegDWORD $2 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
    ${If} $2 == 1
        Call un.ReadPath
        ${UnStrRep} $0 ";$0;" ";$INSTDIR;" ";"
        StrCpy $1 $0 1 -1
        ${If} $1 == ";"
            StrCpy $0 $0 -1
        ${EndIf}
        StrCpy $0 $0 "" 1
        Call un.WritePath
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "${APPLICATION_KEY}"
    DeleteRegKey SHCTX "Software\Classes\.txt\OpenWithList\tarvelin.exe"
    DeleteRegKey SHCTX "Software\Classes\.csv\OpenWithList\tarvelin.exe"
SectionEnd
