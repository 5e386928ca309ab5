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
    ShowSms
    ShowContext
    ShowCall
    ShowGprsLink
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

' The simulated phone also hands the message back as a received one. On Windows a script could take it as the
' event SmsMessageReceived, with WScript.ConnectObject and WScript.Sleep; Wine's script host cannot connect.
Sub ShowSms
    Dim root, sms
    Set root = Connected("ZvCallControl.CallControl")
    Set sms = root.Sms
    sms.SendSmsMessage "Hello from the tour", "+358401234567", "+358405202000", 0
    WScript.Echo "Short message sent"
    sms.DeleteSmsMessage 0
    sms.DeleteSmsMessage 1
    WScript.Echo "Short messages deleted, in the SMS memory and in the message storage"
End Sub

' A PDP context over PPP, with an address that the phone gives.
Sub ShowContext
    Dim gpds, parameters, qos, contextId
    Set gpds = Connected("ZvCallControl.GpdsData")
    WScript.Echo "Attach status: " & gpds.AttachStatus()
    contextId = gpds.CreateContextIdentifier()

    Set parameters = gpds.CreateContextActivationParameters()
    parameters.PppMode = 0
    parameters.PdpType = &H21
    parameters.ContextType = 0
    parameters.AccessPointName = "internet"
    parameters.HeaderCompression = 0
    parameters.DataCompression = 0
    parameters.IpAddressType = 1
    parameters.ProtocolReleaseType = 0
    parameters.Authentication = 1
    parameters.Username = "guest"
    parameters.Password = "secret"
    Set qos = parameters.CreateQualityOfServiceParameters()
    qos.TrafficClass = 3
    parameters.RequestedQos = qos
    parameters.MinimumQos = parameters.CreateQualityOfServiceParameters()
    gpds.CheckActivateContextParameters parameters

    gpds.ActivateContext contextId, parameters
    WScript.Echo "Context " & contextId & ": " & gpds.ContextIPAddress(contextId) & _
                 ", status " & gpds.ContextStatus(contextId)
    gpds.DeactivateContext contextId
    WScript.Echo "Context " & contextId & " deactivated, status " & gpds.ContextStatus(contextId)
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

' A GPRS link, which the phone opens a moment after it has said yes; then a ping over it.
Sub ShowGprsLink
    Dim root, gprs
    Set root = Connected("ZvCallControl.CallControl")
    Set gprs = root.DataTest.CreateNewGprsDataTest()
    gprs.OpenConnection "internet", "user", "password", 1, gprs.CreateNewQos99ReqInfo()
    WScript.Echo "GPRS link " & gprs.LinkIdentifier & ", own address " & OwnAddress(gprs)
    gprs.Ping 3, 32, 1000, "10.0.0.1"
    WScript.Echo "Pinged 10.0.0.1 three times"

    ' A TCP socket inside the phone, to a peer that echoes.
    Dim socket
    Set socket = gprs.ReserveNewPhoneSocket(17, 4)
    socket.Connect "10.0.0.1", 7
    socket.SendString "Hello through the phone"
    WScript.Echo "Echoed: " & socket.ReceiveString(5)
    socket.Close 0
    gprs.CloseConnection 0
End Sub

' The address is known once the phone has said that the link is open.
Function OwnAddress(link)
    Dim tries
    On Error Resume Next
    For tries = 1 To 50
        Err.Clear
        OwnAddress = link.OwnIpAddress
        If Err.Number = 0 Then Exit Function
        host.Sleep 100
    Next
    On Error GoTo 0
    OwnAddress = link.OwnIpAddress
End Function
