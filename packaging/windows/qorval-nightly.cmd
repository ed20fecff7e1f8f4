@echo off
rem qorval-nightly.cmd - runs QORVAL for one board from a scheduled task.
rem
rem   qorval-nightly.cmd C:\BBS\QORVAL.CFG
rem
rem Changes to the configuration's folder (a \\server\share folder too), runs qorval.exe from
rem this script's folder on that configuration with the screen transcript thrown away, and
rem appends each line QORVAL writes on standard error, after the date and the time, to
rem QORVAL-NIGHTLY.LOG beside the configuration, then a line with its exit status, so every
rem night leaves a line, a good one too. The script's exit status is QORVAL's own, which the Task
rem Scheduler shows as the task's Last Run Result: 0 when every bulletin was written, 1 when the
rem run failed. A night that cannot reach the configuration's folder, or was given no
rem configuration (status 2), leaves its line in QORVAL-NIGHTLY.LOG beside this script.
setlocal
if "%~1"=="" (
  echo usage: qorval-nightly.cmd C:\BBS\QORVAL.CFG 1>&2
  >>"%~dp0QORVAL-NIGHTLY.LOG" echo %DATE% %TIME% no configuration given; usage: qorval-nightly.cmd C:\BBS\QORVAL.CFG
  exit /b 2
)
set "log=%~dp1QORVAL-NIGHTLY.LOG"
set "errors=%TEMP%\qorval-nightly-%RANDOM%-%RANDOM%.txt"
rem pushd, unlike cd, also takes a \\server\share folder, giving it a drive letter until popd.
rem "(call )" clears ERRORLEVEL, so that it tells whether pushd failed.
(call )
pushd "%~dp1"
if errorlevel 1 (
  >>"%~dp0QORVAL-NIGHTLY.LOG" echo %DATE% %TIME% cannot change to the folder of %1
  exit /b 1
)
"%~dp0qorval.exe" "%~nx1" >nul 2>"%errors%"
rem Kept before anything else runs: every later command sets ERRORLEVEL again.
set "status=%ERRORLEVEL%"
set "when=%DATE% %TIME%"
rem Each line whole ("delims="). for /f leaves out empty lines and lines that begin with ";";
rem QORVAL's lines all begin with "qorval: ".
for /f "usebackq delims=" %%l in ("%errors%") do >>"%log%" echo %when% %%l
>>"%log%" echo %when% qorval.exe ended with exit status %status%
del "%errors%" 2>nul
popd
exit /b %status%
