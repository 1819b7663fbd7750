; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: both VST3 bundles into %CommonProgramFiles%\VST3, where Windows hosts look for them, and
; velkor-render.exe, the licences and the uninstaller into Program Files\Velkor. Made by
; cmake/MakeWindowsPackages.cmake, which defines VERSION, VENDOR, OUTFILE, LICENSE_FILE, SIZE_KB (what is installed)
; and FILES (the file list it writes from the staged files: macros VelkorInstallFiles and VelkorUninstallFiles).
;
;   velkor-<version>-win64-setup.exe [/S]                   install (or upgrade); /S without asking
;   "C:\Program Files\Velkor\uninstall.exe" [/S]            remove what was installed, and nothing else

Unicode true
; A 64-bit program: the plug-ins run on 64-bit Windows only, and the installer cannot start where they could not.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkor"

Name "Velkor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velkor"
BrandingText "Velkor ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Velkor"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "Velkor ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 3"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The 64-bit registry, where 64-bit Windows lists installed programs (a 32-bit view would file them under
; WOW6432Node). Said here, too, so the key stays where it is if this installer is ever built as a 32-bit program.
Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Velkor"
    ; An installed version (older, or this one again) is first removed by its own uninstaller, which knows what it
    ; put in place: files this version no longer has do not stay behind, and the uninstaller written below knows
    ; exactly this version's files. _?= runs it where it is and waits for it.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed version first"
        ExecWait '"$0\uninstall.exe" /S _?=$0'
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    !insertmacro VelkorInstallFiles
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velkor"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    !insertmacro VelkorUninstallFiles
    Delete "$INSTDIR\uninstall.exe"
    ; Only if empty: a folder chosen with /D may hold other things.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
