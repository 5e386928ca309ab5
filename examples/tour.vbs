' A tour of the objects, against the simulated phone: scripts/demo
Option Explicit

Dim host, root
Set host = CreateObject("ZvSimulator.Host")

' Wine's cscript says nothing of an error that a script leaves unhandled.
On Error Resume Next
Tour
If Err.Number <> 0 Then
    WScript.Echo "Error 0x" & Hex(Err.Number) & ": " & Err.Description
    WScript.Quit 1
End If

Sub Tour
    ShowSim
    ShowCall
End Sub

' In a real host, the host makes the objects and connects them.
Function Connected(progId)
    Dim created
    Set created = CreateObject(progId)
    host.Attach created
    Set Connected = created
End Function

Sub ShowSim
    Dim sim
    Set sim = Connected("ZvCallControl.Sim")
    WScript.Echo "IMSI: " & sim.ReadImsi()
End Sub

' The phone answers after a second.
Sub ShowCall
    Dim calls, theCall
    Set calls = Connected("ZvCallControl.CallControl").CallTest
    Set theCall = calls.Dial(1, "+4912345678", "", "")
    WScript.Echo "Dialled call " & theCall.Id
    theCall.WaitForAnswer
    WScript.Echo "Answered, status " & theCall.Status & "; the phone says " & calls.GetCallStatus(theCall.Id)
    theCall.SendDtmf 1, "123"
    theCall.ReleaseCall
    WScript.Echo "Released with cause " & theCall.Cause
End Sub
