; The Windows installer, in French: both programs in Program Files\Tarvelin, a Start-menu
; shortcut, and an uninstaller listed among the installed programs. The user's remembered
; directory (HKCU\Software\Tarvelin) is the user's and stays.
;   makensis -DBUILD_DIR=<build-windows> -DOUTFILE=<setup.exe> tarvelin.nsi
Unicode true
; A 64-bit installer for the 64-bit programs: it sees the 64-bit Program Files and registry.
Target amd64-unicode
!include "MUI2.nsh"

!define PRODUCT "Tarvelin"
!define VERSION "2.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelin"
; "Open with" for exports, without taking over the default program of their types.
!define APPLICATION_KEY "Software\Classes\Applications\tarvelin.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${BUILD_DIR}\..\win32\tarvelin.ico"
!define MUI_UNICON "${BUILD_DIR}\..\win32\tarvelin.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

VIProductVersion "2.0.0.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${PRODUCT}"

Section "Tarvelin"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}\tarvelin.exe"
    File "${BUILD_DIR}\tarvelin-convert.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\tarvelin.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvelin.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${PRODUCT}"
    WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tarvelin.exe" "%1"'
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".txt" ""
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".csv" ""
    WriteRegStr HKLM "Software\Classes\.txt\OpenWithList\tarvelin.exe" "" ""
    WriteRegStr HKLM "Software\Classes\.csv\OpenWithList\tarvelin.exe" "" ""
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$INSTDIR\tarvelin.exe"
    Delete "$INSTDIR\tarvelin-convert.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${APPLICATION_KEY}"
    DeleteRegKey HKLM "Software\Classes\.txt\OpenWithList\tarvelin.exe"
    DeleteRegKey HKLM "Software\Classes\.csv\OpenWithList\tarvelin.exe"
SectionEnd
